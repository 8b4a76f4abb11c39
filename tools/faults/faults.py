#!/usr/bin/env python3
"""Machine faults against the real plug-in under Wine.

Each scenario runs check runs through zelhost.exe while the machine fails under them, and after
each run compares the reports folder with what it held before:

  disk-full   the writable folders of the plug-in (reports, log, results, saved selections, the
              configuration with the keep list) on a small tmpfs volume, filled to a few kilobytes
              before a check run, a change of the keep list and a repair run
  locked      the index, lastcheck.ini or an earlier report held open without sharing by another
              process for a while, or the index made read-only
  kill-host   the host killed (SIGKILL) at a random moment of a run, then one more run, which must
              repair what the kill left
  kill-repair the repair component (SnvoRepair.exe) killed at a random moment of a junk-file
              clean-up of a sandbox, the repair report and the check report whole or absent after

A run is "ok" (succeeded, nothing lost), a "clean failure" (said it failed, nothing lost) or a
"loss": an earlier report changed or gone, an earlier index entry gone, the index naming a file
that is missing or half-written, the index or lastcheck.ini no longer readable, or a run that said
it succeeded without its report in the index, a log that ends in a partial line, a keep list that
lost an entry or took one and said it had not, a repair report that is half-written. Exit status 1
on any loss.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine" if os.path.exists("/usr/lib/wine/wine") else "wine"
# Quick items of two modules, the junk-file check among them (it writes a report of its own).
ITEMS = "001001,006004"
WRITABLE = ["common/Reports", "common/config", "log", "rmresult", "orvresult", "sln", "temp"]
# A repair that touches nothing on the machine: a start-up entry no machine has.
REPAIR_COMMAND = """<?xml version="1.0" encoding="UTF-8"?>
<orv version="1.0" name="faults">
 <Command value="repair" caller="orv">
  <PID id="006005"><CID id="1" Name="snvo-faults-none"/></PID>
 </Command>
</orv>
"""


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def decode_ini(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace")
    if data.startswith(b"\xfe\xff"):
        return data[2:].decode("utf-16-be", "replace")
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", "replace")
    return data.decode("gbk", "replace")


def parse_ini(data, section):
    """The first section of that name, keys without regard to case, the first of two keys winning."""
    values, inside, seen = {}, False, False
    for line in decode_ini(data).splitlines():
        s = line.strip()
        if not s:
            continue
        if s.startswith("[") and "]" in s:
            name = s[1:s.rindex("]")].strip().lower()
            if inside:
                break
            inside = name == section.lower()
            seen = seen or inside
            continue
        if inside and "=" in s:
            k, v = s.split("=", 1)
            k, v = k.strip().lower(), v.strip()
            if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
                v = v[1:-1]
            values.setdefault(k, v)
    return seen, values


def read_index(folder):
    """(readable, [report file names]) of Reports.ini; readable is False for a damaged index."""
    path = os.path.join(folder, "Reports.ini")
    if not os.path.exists(path):
        return True, []
    with open(path, "rb") as f:
        data = f.read()
    seen, values = parse_ini(data, "Reports")
    count = values.get("count")
    if not seen or count is None or not count.isdigit():
        return False, []
    names = []
    for i in range(int(count)):
        file = values.get("file%d" % i, "")
        names.append(file.replace("\\", "/").split("/")[-1].lower())
    return True, names


def log_whole(path):
    """True when the log is absent, empty or ends with a whole line."""
    try:
        with open(path, "rb") as f:
            f.seek(0, 2)
            if f.tell() == 0:
                return True
            f.seek(-2, 2)
            return f.read() == b"\r\n"
    except OSError:
        return True


def keep_entries(path):
    """The keep list's kept texts as "section/text", or an empty set when there is no list."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return set()
    entries, section = set(), ""
    for line in decode_ini(data).splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line:
            entries.add(section + "/" + line.split("=", 1)[1].strip().lower())
    return entries


def whole_repair_reports(folder):
    """Each repair report file by name with its bytes, and the names of those that are not whole."""
    files, broken = {}, set()
    for rel in ("orvresult", "rmresult"):
        here = os.path.join(folder.root, rel)
        for name in os.listdir(here) if os.path.isdir(here) else []:
            if not name.lower().endswith(".xml"):
                continue
            with open(os.path.join(here, name), "rb") as f:
                data = f.read()
            files[rel + "/" + name.lower()] = data
            # The repair report, or the copy of the check report a repair works from.
            if not decode_ini(data).rstrip().endswith(("</RepairReport>", "</Report>")):
                broken.add(rel + "/" + name.lower())
    return files, broken


def complete_report(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return b"<Result" in data and data.rstrip().endswith(b"</Report>")


class Folder:
    """A copy of the plug-in folder whose writable folders may live on another volume."""

    def __init__(self, source, work, volume=None):
        self.root = os.path.join(work, "plugin")
        shutil.copytree(source, self.root, symlinks=True)
        self.volume = volume
        for rel in WRITABLE:
            here = os.path.join(self.root, rel)
            os.makedirs(here, exist_ok=True)
            if volume:
                there = os.path.join(volume, rel.replace("/", "_"))
                shutil.copytree(here, there, dirs_exist_ok=True)
                shutil.rmtree(here)
                os.symlink(there, here)
        self.reports = os.path.join(self.root, "common/Reports")
        self.log = os.path.join(self.root, "log", "snvomain.log")
        self.keep = os.path.join(self.root, "common", "config", "keep.ini")

    def snapshot(self):
        files = {}
        for name in os.listdir(self.reports):
            p = os.path.join(self.reports, name)
            if os.path.isfile(p) and name.lower().endswith(".xml"):
                with open(p, "rb") as f:
                    files[name.lower()] = f.read()
        readable, listed = read_index(self.reports)
        last = os.path.join(self.reports, "lastcheck.ini")
        last_ok = os.path.exists(last) and parse_ini(open(last, "rb").read(), "LastCheck")[0]
        bad = {n for n in listed if not complete_report(os.path.join(self.reports, n))}
        return {"files": files, "readable": readable, "listed": listed, "lastcheck": last_ok, "bad": bad}


def losses(before, folder, rc, output):
    """What the run lost, as short texts; empty when nothing was."""
    found = []
    after = folder.snapshot()
    for name, data in before["files"].items():
        if name not in after["files"]:
            found.append("report %s gone" % name)
        elif after["files"][name] != data:
            found.append("report %s changed" % name)
    if before["readable"] and not after["readable"]:
        found.append("index no longer readable")
    listed = set(after["listed"])
    for name in before["listed"]:
        if name not in listed:
            found.append("entry %s gone from the index" % name)
    for name in sorted(after["bad"] - before["bad"]):
        found.append("index names %s, missing or half-written" % name)
    if before["lastcheck"] and not after["lastcheck"]:
        found.append("lastcheck.ini no longer readable")
    if not log_whole(folder.log):
        found.append("the log ends in a partial line")
    if rc == 0:
        report = [l for l in output.splitlines() if l.startswith("report: ")]
        name = report[-1][8:].strip().split("/")[-1].lower() if report else ""
        if not name or name not in listed:
            found.append("the run said it succeeded but its report %s is not in the index" % (name or "?"))
    return found


class Driver:
    def __init__(self, args):
        self.args = args
        self.env = dict(os.environ, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv=d")
        self.env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                       "../../.deps/wineprefix"))
        self.rng = random.Random(args.seed)
        self.logfile = open(args.log, "a") if args.log else None

    def log(self, text):
        if self.logfile:
            self.logfile.write(text + "\n")
            self.logfile.flush()

    def start(self, folder, command=None):
        cmd = [WINE, os.path.join(folder.root, "zelhost.exe")] + (command or ["check"])[:1] + [
            "--plugin", win_path(folder.root) + "\\"] + (command[1:] if command else ["--items", ITEMS])
        return subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                errors="replace")

    def run(self, folder, timeout=120, command=None):
        p = self.start(folder, command)
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
            return 124, out.replace("\r", "")
        return p.returncode, out.replace("\r", "")

    def tally(self, name, outcomes):
        runs = len(outcomes)
        lost = sum(1 for o in outcomes if o == "loss")
        clean = sum(1 for o in outcomes if o == "clean")
        print("%-10s runs %4d  ok %4d  clean failures %4d  losses %4d" % (name, runs, runs - lost - clean, clean, lost))
        sys.stdout.flush()
        return lost

    def judge(self, scenario, before, folder, rc, out):
        found = losses(before, folder, rc, out)
        if found:
            self.log("%s: LOSS (exit %d): %s" % (scenario, rc, "; ".join(found)))
            return "loss"
        return "ok" if rc == 0 else "clean"

    # -- scenarios -----------------------------------------------------------------------------

    def disk_full(self, work, runs):
        volume = os.path.join(work, "volume")
        os.makedirs(volume)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", volume], check=True)
        outcomes, keeps, repairs = [], [], []
        try:
            folder = Folder(self.args.plugin, work, volume)
            for _ in range(3):
                self.run(folder)
            filler = os.path.join(volume, "filler")
            # Free space left for the run, in KB: from nothing at all to enough for some writers.
            room = [0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192]
            for i in range(runs):
                before = folder.snapshot()
                st = os.statvfs(volume)
                free = st.f_bavail * st.f_frsize
                # A short round spreads its runs over the whole range.
                pick = (i * len(room)) // runs if runs < len(room) else i % len(room)
                left = room[pick] * 1024
                with open(filler, "wb") as f:
                    f.truncate(0)
                    try:
                        f.write(b"\0" * max(0, free - left))
                    except OSError:
                        pass
                rc, out = self.run(folder)
                outcomes.append(self.judge("disk-full %dKB" % (left // 1024), before, folder, rc, out))
                keeps.append(self.keep_on_full_disk(folder, i, left))
                repairs.append(self.repair_on_full_disk(folder, left))
                os.unlink(filler)
        finally:
            subprocess.run(["umount", "-l", volume])
        return self.tally("disk-full", outcomes) + self.tally("  keep", keeps) + self.tally("  repair", repairs)

    def keep_on_full_disk(self, folder, i, left):
        """An entry added to the keep list: afterwards every earlier entry is there, and the new
        one exactly when the command said it was kept."""
        before, reports = keep_entries(folder.keep), folder.snapshot()
        text = "snvo-faults-%d" % i
        rc, out = self.run(folder, command=["keep", "add", "006005", text])
        after = keep_entries(folder.keep)
        found = losses(reports, folder, 1, out)
        found += ["keep entry %s gone" % e for e in sorted(before - after)]
        kept = "006005/" + text in after
        if (rc == 0) != kept:
            found.append("the keep list %s %s but the command said %s" % ("holds" if kept else "lacks", text,
                                                                          "kept" if rc == 0 else "failed"))
        if found:
            self.log("disk-full keep %dKB: LOSS (exit %d): %s" % (left // 1024, rc, "; ".join(found)))
            return "loss"
        return "ok" if rc == 0 else "clean"

    def repair_on_full_disk(self, folder, left):
        """A repair run: its report, and the one it replaces, are whole or absent afterwards."""
        reports = folder.snapshot()
        command = os.path.join(folder.root, "faults_repair.xml")
        if not os.path.exists(command):
            with open(command, "w") as f:
                f.write(REPAIR_COMMAND)
        rc, out = self.run(folder, command=["repair", win_path(command)])
        _, broken = whole_repair_reports(folder)
        found = losses(reports, folder, 1, out) + ["repair report %s half-written" % n for n in sorted(broken)]
        if found:
            self.log("disk-full repair %dKB: LOSS (exit %d): %s" % (left // 1024, rc, "; ".join(found)))
            return "loss"
        # This repair finds nothing to remove; it succeeded as a run when it wrote its report.
        written = [l[15:].strip() for l in out.splitlines() if l.startswith("repair report: ")]
        return "ok" if rc == 0 and written and os.path.exists(written[-1]) else "clean"

    def locked(self, work, runs):
        folder = Folder(self.args.plugin, work)
        for _ in range(2):
            self.run(folder)
        outcomes = []
        targets = ["Reports.ini", "lastcheck.ini", "report", "read-only"]
        for i in range(runs):
            before = folder.snapshot()
            target = targets[i % len(targets)]
            hold = [300, 3000][(i // len(targets)) % 2]
            locker = None
            index = os.path.join(folder.reports, "Reports.ini")
            if target == "read-only":
                os.chmod(index, 0o444)
            else:
                if target == "report":
                    names = sorted(before["files"])
                    path = os.path.join(folder.reports, names[-1]) if names else index
                else:
                    path = os.path.join(folder.reports, target)
                locker = subprocess.Popen([WINE, self.args.locker, win_path(path), str(hold)], env=self.env,
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                locker.stdout.readline()
            rc, out = self.run(folder)
            if locker:
                locker.wait()
            if target == "read-only":
                os.chmod(index, 0o644)
            outcomes.append(self.judge("locked %s %dms" % (target, hold), before, folder, rc, out))
        return self.tally("locked", outcomes)

    def seed_history(self, folder, count):
        """An index of count earlier runs, each report a copy of the first run's: a long history
        makes every write of the index long enough for a kill to land in it."""
        _, listed = read_index(folder.reports)
        with open(os.path.join(folder.reports, listed[0]), "rb") as f:
            template = f.read()
        lines = ["[Reports]"]
        for i in range(count):
            t = time.gmtime(1577836800 + 60 * i)
            name = time.strftime("%Y-%m-%d-%H-%M-%S.xml", t)
            with open(os.path.join(folder.reports, name), "wb") as f:
                f.write(template)
            lines += ["file%d=%s" % (i, win_path(os.path.join(folder.reports, name))),
                      "date%d=%s" % (i, time.strftime("%Y-%m-%d", t)), "time%d=%s" % (i, time.strftime("%H:%M:%S", t)),
                      "desc%d=seeded run %d" % (i, i), "flag%d=0" % i]
        lines.append("count=%d" % count)
        with open(os.path.join(folder.reports, "Reports.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))

    def kill_repair(self, work, kills):
        return RepairKiller(self, work).round(kills)

    def kill_host(self, work, runs):
        folder = Folder(self.args.plugin, work)
        self.run(folder)
        self.seed_history(folder, self.args.history)
        t0 = time.monotonic()
        self.run(folder)
        span = max(0.5, time.monotonic() - t0)
        outcomes = []
        for _ in range(runs):
            before = folder.snapshot()
            p = self.start(folder)
            time.sleep(self.rng.uniform(0, span))
            if p.poll() is None:
                os.kill(p.pid, signal.SIGKILL)
            p.communicate()
            # The next run is the one that meets what the kill left behind.
            rc, out = self.run(folder)
            found = losses(before, folder, 0 if rc == 0 else 1, out)
            if rc != 0:
                found.append("the run after the kill failed (exit %d)" % rc)
            if found:
                self.log("kill-host: LOSS: %s" % "; ".join(found))
                outcomes.append("loss")
            else:
                outcomes.append("ok")
        return self.tally("kill-host", outcomes)


class RepairKiller:
    """The real repair component cleaning junk from a sandbox that the check saw, killed at random."""

    def __init__(self, driver, work):
        self.d = driver
        self.folder = Folder(driver.args.plugin, work)
        self.machine = os.path.join(work, "machine")
        config = os.path.join(self.folder.root, "common", "config", "check", "config.ini")
        with open(config, "rb") as f:
            text = decode_ini(f.read())
        text = text.rstrip("\r\n") + "\r\n[Scan]\r\nFileRoot=%s\r\n" % win_path(self.machine)
        with open(config, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        self.xml = os.path.join(self.folder.root, "rmresult", "Sanovo.xml")

    def plant(self, count):
        for i in range(count):
            path = os.path.join(self.machine, "Temp", "d%d" % (i % 20), "junk%d.tmp" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"x" * 64)

    def left(self):
        return sum(len(files) for _, _, files in os.walk(os.path.join(self.machine, "Temp")))

    def start(self, report):
        exe = os.path.join(self.folder.root, "SnvoRepair.exe")
        return subprocess.Popen([WINE, exe, "006004/", win_path(report), win_path(self.xml)], env=self.d.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def round(self, kills):
        self.plant(self.d.args.junk)
        rc, out = self.d.run(self.folder, command=["check", "--items", "006004"])
        report = [l[8:].strip() for l in out.splitlines() if l.startswith("report: ")]
        if rc != 0 or not report:
            print("kill-repair: the check run before the repairs failed (exit %d)" % rc)
            return 1
        report = report[-1]
        self.start(report).wait()
        outcomes = []
        for _ in range(kills):
            self.plant(self.d.args.junk)
            before = self.folder.snapshot()
            # The kill lands once the clean-up has come down to a random number of files left; at
            # none left the component is writing its report or ending.
            threshold = 0 if self.d.rng.random() < 0.2 else self.d.rng.randrange(self.d.args.junk)
            p = self.start(report)
            while p.poll() is None and self.left() > threshold:
                time.sleep(0.001)
            killed = p.poll() is None
            if killed:
                os.kill(p.pid, signal.SIGKILL)
            p.wait()
            left = self.left()
            self.d.log("kill-repair: %s, %d of %d junk files left" % ("killed" if killed else "ended", left,
                                                                     self.d.args.junk))
            found = losses(before, self.folder, 1, "")
            _, broken = whole_repair_reports(self.folder)
            found += ["repair report %s half-written" % n for n in sorted(broken)]
            if found:
                self.d.log("kill-repair: LOSS: %s" % "; ".join(found))
                outcomes.append("loss")
            else:
                outcomes.append("clean" if killed else "ok")
        return self.d.tally("kill-repair", outcomes)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--plugin", required=True, help="the built plug-in folder")
    ap.add_argument("--locker", required=True, help="faults_locker.exe")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--short", action="store_true", help="a short round (a couple of minutes)")
    ap.add_argument("--runs", type=int, help="runs per scenario (kills for kill-host)")
    ap.add_argument("--only", help="one scenario: disk-full, locked, kill-host, kill-repair")
    ap.add_argument("--history", type=int, default=2000, help="earlier runs in the index of kill-host")
    ap.add_argument("--junk", type=int, default=600, help="junk files planted before each repair of kill-repair")
    ap.add_argument("--log", help="file for the details of every loss")
    args = ap.parse_args()
    runs = args.runs or (8 if args.short else 40)
    kills = args.runs or (12 if args.short else 300)
    lost = 0
    d = Driver(args)
    scenarios = [("disk-full", d.disk_full, runs), ("locked", d.locked, runs), ("kill-host", d.kill_host, kills),
                 ("kill-repair", d.kill_repair, kills)]
    for name, fn, n in scenarios:
        if args.only and args.only != name:
            continue
        work = tempfile.mkdtemp(prefix="snvo-faults-")
        try:
            lost += fn(work, n)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
