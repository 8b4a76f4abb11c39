// The numbers of our windows' own messages that the report windows' contract fixes, written out
// here independently of the header, and no two of the list alike.
#include "ui/Messages.h"

#include <gtest/gtest.h>

#include <set>

using namespace snvo::ui;

TEST(WindowMessages, FixedNumbersAndNoTwoAlike) {
    EXPECT_EQ(kMsgFullReportClosed, 0x479u);
    EXPECT_EQ(kMsgReportsDeleted, 0x8D2u);
    const UINT all[] = {kMsgTreeFirstRoot,     kMsgHyperlinkClicked, kMsgShowCheckPage,    kMsgCheckFinished,
                        kMsgFocusCheckPage,    kMsgFocusReportPage,  kMsgFullReportClosed, kMsgCheckItemStarted,
                        kMsgCheckProgressText, kMsgCmdBarClicked,    kMsgLabelClicked,     kMsgReportsDeleted,
                        kMsgQuickCheckDone,    kMsgCentre,           kMsgListLoaded,       kMsgCheckChanged,
                        kMsgShowMarks,         kMsgRunEnded,         kMsgModelLoaded};
    EXPECT_EQ(std::set<UINT>(std::begin(all), std::end(all)).size(), std::size(all));
}
