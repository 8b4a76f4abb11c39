// The two views the host opens: the status panel (embedded in a host window) and the main
// window (a top-level window on the desktop).
#pragma once
#include "ui/MainDlg.h"
#include "ui/StatusDlg.h"
