// What every security repair module does around its own repair of one named item.
#pragma once
#include "SecKit.h"

namespace snvo::sec {

// Calls repair(name) for each record and stores its result; a record without a name has nothing
// for these repairs to act on. A repair that throws fails its record only.
template <typename Repair>
int RepairEach(SNVO_REPAIR_RECORD *head, const wchar_t *id, Repair &&repair) noexcept {
    return mod::RepairExport(id, head, [&](SNVO_REPAIR_RECORD &r) {
        std::wstring name = mod::Trim(FieldText(r.name));
        int result = name.empty() ? SNVO_REPAIR_NOTHING_TO_DO : repair(name);
        mod::Log(L"repair %s of \"%s\": %d", id, name.c_str(), result);
        return result;
    });
}

}  // namespace snvo::sec
