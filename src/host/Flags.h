// The activity flags: set by the starter of a task, cleared at its end, read by the busy query
// and by starters that refuse to run beside another task. Written and read from several threads.
#pragma once
#include <atomic>

extern std::atomic<int> gIsMainWndOpen;
extern std::atomic<int> gIsChecking;
extern std::atomic<int> gIsRepairing;
extern std::atomic<int> gIsUpdating;
extern std::atomic<int> gIsQuickChecking;
extern std::atomic<int> gIsLoadingReport;
extern std::atomic<int> gIsDeletingReports;
extern std::atomic<int> gIsRemoteRepairing;
extern std::atomic<int> gIsDeleteConfirmOpen;

namespace snvo {
// Clears the seven flags that follow gIsMainWndOpen (at load and on Initialize).
void ResetActivityFlags();

// One task's hold on an activity flag: set when taken (or adopted from the starter that set it),
// cleared when the hold goes out of scope on whatever path, unless it was handed on to the code
// that ends the task later. Move-only, so exactly one owner clears it.
class BusyFlag {
public:
    // Sets the flag.
    explicit BusyFlag(std::atomic<int> &flag) : flag_(&flag) { flag.store(1); }
    // Takes over a flag a starter set and handed on.
    static BusyFlag Adopt(std::atomic<int> &flag) { return BusyFlag(&flag); }
    // Holds nothing; a flag that only some roads take.
    BusyFlag() = default;
    ~BusyFlag() {
        if (flag_) flag_->store(0);
    }
    BusyFlag(BusyFlag &&other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
    BusyFlag &operator=(BusyFlag &&other) noexcept {
        if (this != &other) {
            if (flag_) flag_->store(0);
            flag_ = other.flag_;
            other.flag_ = nullptr;
        }
        return *this;
    }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;
    // The flag now belongs to whoever ends the task; this hold no longer clears it.
    void HandOn() { flag_ = nullptr; }
    // The task is over before the scope is: clears the flag now.
    void End() {
        if (flag_) flag_->store(0);
        flag_ = nullptr;
    }
    bool Holds() const { return flag_ != nullptr; }

private:
    explicit BusyFlag(std::atomic<int> *flag) : flag_(flag) {}
    std::atomic<int> *flag_ = nullptr;
};
}  // namespace snvo
