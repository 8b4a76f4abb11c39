// What every security repair module does around its own repair of one named item.
#pragma once
#include "SecKit.h"

namespace snvo::sec {

// Calls repair(name) for each record and stores its result; a record without a name has nothing
// for these repairs to act on. No exception leaves the module.
template <typename Repair>
int RepairEach(SNVO_REPAIR_RECORD *head, const wchar_t *id, Repair &&repair) {
    for (SNVO_REPAIR_RECORD *r = head; r; r = r->next) {
        std::wstring name = mod::Trim(FieldText(r->name));
        int result = SNVO_REPAIR_NOTHING_TO_DO;
        if (!name.empty()) {
            try {
                result = repair(name);
            } catch (...) {
                result = SNVO_REPAIR_FAILED;
            }
        }
        r->result = result;
        mod::Log(L"repair %s of \"%s\": %d", id, name.c_str(), result);
    }
    return 0;
}

}  // namespace snvo::sec
