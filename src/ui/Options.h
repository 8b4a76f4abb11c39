// The user options file "common\config\options.ini", section "User".
#pragma once

namespace snvo::ui {

struct UserOptions {
    int checkOnStartup = 0;
    int checkOnDaysChecked = 1;
    int checkRateDays = 1;
    int updateSolution = 0;  // nonzero: no automatic library update from the status panel
    int updateRateDays = 3;
};

// Fills the record from the file (defaults for what is missing); 1 done, 0 without a record.
int ReadUserOptions(UserOptions *options);

}  // namespace snvo::ui
