#!/usr/bin/env python3
"""Kills qn-harness (SIGKILL, as a crash or power cut would) at random moments of an import, a
restore, a backup and a POST /sync merge, starts the store again as the application does, and
checks that each job left the store and the media folder as before it or as after it, never half,
and that nothing already there was lost. With --full-disk it also runs each job on a small file
system that fills up on the way (needs root, to mount a tmpfs).

    scripts/kill-jobs.py build/tests/qn-harness [--runs N] [--seed S] [--full-disk]

Prints one line per run and a summary per job: runs, all-or-nothing, lost.
"""
import argparse
import http.client
import json
import os
import random
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HARNESS = None


def png(seed):
    raw = b"".join(b"\x00" + bytes([(seed * 7 + y) % 256, 80, 160]) * 24 for y in range(16))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 24, 16, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write_export(folder, records, prefix="R", photo_every=10, pad=0):
    os.makedirs(os.path.join(folder, "photos"), exist_ok=True)
    entries = []
    for i in range(records):
        entry = {"uuid": "%s%d" % (prefix, i), "text": "Day %d\n\nWords of day %d. %s" % (i, i, "x" * pad),
                 "creationDate": "2023-%02d-%02dT10:00:00Z" % (i % 12 + 1, i % 28 + 1), "tags": ["T%d" % (i % 9)]}
        if photo_every and i % photo_every == 0:
            name = "%sp%d" % (prefix.lower(), i)
            with open(os.path.join(folder, "photos", name + ".png"), "wb") as f:
                f.write(png(i) + os.urandom(pad))
            entry["photos"] = [{"md5": name, "type": "png"}]
            entry["text"] += "\n![](dayone-moment://%s)" % name
        entries.append(entry)
    with open(os.path.join(folder, "Journal.json"), "w") as f:
        json.dump({"entries": entries}, f)


def harness(*arguments, check=False):
    run = subprocess.run([HARNESS, *arguments], capture_output=True, text=True)
    if check and run.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(arguments), run.stderr))
    return run


def dump(data):
    return json.loads(harness("dump", data, check=True).stdout)


def timed(arguments):
    started = time.monotonic()
    harness(*arguments, check=True)
    return time.monotonic() - started


def killed_at(arguments, delay):
    process = subprocess.Popen([HARNESS, *arguments], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    ended = process.poll() is not None
    if not ended:
        process.send_signal(signal.SIGKILL)
    process.wait()
    return not ended


def store_problems(data):
    """SQLite's own checks of the store file, and media records whose files are missing."""
    problems = []
    db = sqlite3.connect(os.path.join(data, "default.sqlite"))
    try:
        if db.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
            problems.append("integrity")
        if db.execute("PRAGMA foreign_key_check").fetchall():
            problems.append("foreign keys")
        names = [row[0] for row in db.execute("SELECT filename FROM Attachment")]
    finally:
        db.close()
    media = os.path.join(data, "Media")
    missing = [n for n in names if not os.path.exists(os.path.join(media, n))]
    if missing:
        problems.append("%d media files missing" % len(missing))
    files = set(os.listdir(media)) if os.path.isdir(media) else set()
    used = set(names) | {"thumb_" + n for n in names} | {"Proxies"}
    orphans = sorted(files - used)
    if orphans:
        problems.append("%d media files no record uses (%s...)" % (len(orphans), orphans[0]))
    jobs = os.path.join(data, "Jobs")
    if os.path.isdir(jobs) and os.listdir(jobs):
        problems.append("job logs left")
    return problems


class Tally:
    def __init__(self, name):
        self.name, self.runs, self.whole, self.lost, self.notes = name, 0, 0, 0, []

    def add(self, whole, lost, note):
        self.runs += 1
        self.whole += 1 if whole else 0
        self.lost += 1 if lost else 0
        print("  %-7s run %2d: %s%s%s" % (self.name, self.runs, "ok" if whole and not lost else "HALF/LOST",
                                          " - " if note else "", note), flush=True)

    def line(self):
        return "%-8s %3d kills, %3d all-or-nothing, %d lost" % (self.name, self.runs, self.whole, self.lost)


def kill_import(root, runs, rng):
    tally = Tally("import")
    export = os.path.join(root, "import-export")
    write_export(export, 3000)
    probe = os.path.join(root, "probe")
    full = timed(["import-dayone", probe, export, "--journal", "Day One"])
    for run in range(runs):
        data = os.path.join(root, "import-%d" % run)
        killed = killed_at(["import-dayone", data, export, "--journal", "Day One"], rng.uniform(0.05, full))
        answer = "remove" if run % 2 == 0 else "keep"
        harness("start-store", data, "--unfinished", answer, check=True)
        payload = dump(data)
        problems = store_problems(data)
        count = len(payload["entries"])
        if answer == "remove":
            whole = count in (0, 3000) and not problems
        else:
            # Kept: the entries saved so far; importing again completes them, each once.
            again = harness("import-dayone", data, export, "--into", "Day One")
            payload = dump(data)
            uuids = {e.get("title") for e in payload["entries"]}
            whole = (not problems and again.returncode == 0 and len(payload["entries"]) == 3000 and
                     len(uuids) == 3000 and not store_problems(data))
            if count == 0 and not payload["journals"]:
                whole = not problems  # killed before anything was saved: nothing to complete
        tally.add(whole, False, "%s, %d entries after %s%s" % ("killed" if killed else "finished", count, answer,
                                                              (", " + ", ".join(problems)) if problems else ""))
        shutil.rmtree(data)
    return tally


def kill_restore(root, runs, rng):
    tally = Tally("restore")
    source = os.path.join(root, "restore-source")
    export = os.path.join(root, "restore-export")
    write_export(export, 3000, prefix="S")
    harness("import-dayone", source, export, "--journal", "Trips", check=True)
    harness("export", source, "Trips", os.path.join(root, "restore-backups"), check=True)
    backup = os.path.join(root, "restore-backups", "Trips Export")
    base = os.path.join(root, "restore-base")
    small = os.path.join(root, "restore-small")
    write_export(small, 50, prefix="E")
    harness("import-dayone", base, small, "--journal", "Existing", check=True)
    existing = {e["id"]: e for e in dump(base)["entries"]}
    probe = os.path.join(root, "restore-probe")
    shutil.copytree(base, probe)
    full = timed(["restore", probe, backup])
    for run in range(runs):
        data = os.path.join(root, "restore-%d" % run)
        shutil.copytree(base, data)
        killed = killed_at(["restore", data, backup], rng.uniform(0.05, full))
        harness("start-store", data, check=True)
        payload = dump(data)
        problems = store_problems(data)
        restored = [e for e in payload["entries"] if e["id"] not in existing]
        kept = {e["id"]: e for e in payload["entries"] if e["id"] in existing}
        lost = len(kept) != len(existing) or any(kept[i]["bodyText"] != existing[i]["bodyText"] for i in kept)
        whole = len(restored) in (0, 3000) and not problems
        tally.add(whole, lost, "%s, %d restored%s" % ("killed" if killed else "finished", len(restored),
                                                   (", " + ", ".join(problems)) if problems else ""))
        shutil.rmtree(data)
    return tally


def kill_backup(root, runs, rng):
    tally = Tally("backup")
    data = os.path.join(root, "backup-data")
    export = os.path.join(root, "backup-export")
    write_export(export, 3000, prefix="B")
    harness("import-dayone", data, export, "--journal", "Trips", check=True)
    for run in range(runs):
        destination = os.path.join(root, "backup-dest-%d" % run)
        # An earlier backup of the journal is there, of fewer entries.
        older = os.path.join(root, "backup-older")
        if not os.path.exists(older):
            write_export(os.path.join(root, "backup-older-export"), 1000, prefix="B")
            harness("import-dayone", older, os.path.join(root, "backup-older-export"), "--journal", "Trips",
                    check=True)
        harness("export", older, "Trips", destination, check=True)
        full = timed(["export", data, "Trips", os.path.join(root, "backup-probe")]) if run == 0 else full
        killed = killed_at(["export", data, "Trips", destination], rng.uniform(0.05, full))
        harness("start-store", data, check=True)
        left = sorted(os.listdir(destination))
        check = os.path.join(root, "backup-check-%d" % run)
        restore = harness("restore", check, os.path.join(destination, "Trips Export"))
        count = len(dump(check)["entries"]) if restore.returncode == 0 else -1
        whole = left == ["Trips Export"] and count in (1000, 3000)
        tally.add(whole, count == -1, "%s, %s, the backup restores %d entries" %
                  ("killed" if killed else "finished", ",".join(left), count))
        shutil.rmtree(destination)
        shutil.rmtree(check)
    return tally


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(data):
    port = free_port()
    server = subprocess.Popen([HARNESS, "serve-sync", data, str(port)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            break
        except OSError:
            time.sleep(0.05)
    return server, port


def last_line(run):
    return (run.stderr.strip().splitlines() or [""])[-1][:100]


def post_sync(port, body, answer):
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        connection.request("POST", "/sync", body=body, headers={"Content-Type": "application/json"})
        answer.append(connection.getresponse().status)
    except Exception:
        answer.append(None)


def kill_sync(root, runs, rng):
    tally = Tally("sync")
    source = os.path.join(root, "sync-source")
    export = os.path.join(root, "sync-export")
    write_export(export, 6000, prefix="P", photo_every=0)
    harness("import-dayone", source, export, "--journal", "Phone", check=True)
    payload = dump(source)
    payload["forceDelete"] = True
    body = json.dumps(payload).encode()
    base = os.path.join(root, "sync-base")
    small = os.path.join(root, "sync-small")
    write_export(small, 40, prefix="D")
    harness("import-dayone", base, small, "--journal", "Desk", check=True)
    before = {e["id"]: e for e in dump(base)["entries"]}
    for run in range(runs):
        data = os.path.join(root, "sync-%d" % run)
        shutil.copytree(base, data)
        server, port = start_server(data)
        answer = []
        client = threading.Thread(target=post_sync, args=(port, body, answer))
        client.start()
        time.sleep(rng.uniform(0.05, 0.6))
        server.send_signal(signal.SIGKILL)
        server.wait()
        client.join()
        harness("start-store", data, check=True)
        after = dump(data)
        problems = store_problems(data)
        merged = [e for e in after["entries"] if e["id"] not in before]
        acknowledged = answer and answer[0] == 200
        lost = any(i not in {e["id"] for e in after["entries"]} for i in before) or (acknowledged and len(merged) != 6000)
        whole = len(merged) in (0, 6000) and not problems
        tally.add(whole, lost, "%s, %d merged%s" % ("answered %s" % answer[0] if answer and answer[0] else "killed",
                                                    len(merged), (", " + ", ".join(problems)) if problems else ""))
        shutil.rmtree(data)
    return tally


def full_disk(root):
    """Each job on a file system that fills up on the way: it fails or says what it left out, and
    leaves the store whole."""
    print("full disk:")
    mount = os.path.join(root, "full")
    os.makedirs(mount)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=6m", "tmpfs", mount], check=True)
    results = []
    try:
        export = os.path.join(root, "full-export")
        write_export(export, 400, prefix="F", photo_every=4, pad=200000)
        data = os.path.join(mount, "data")
        run = harness("import-dayone", data, export, "--journal", "Big")
        said = "Import incomplete" in run.stderr or "Import failed" in run.stderr
        problems = store_problems(data)
        results.append(("import", run.returncode != 0 and said and not problems,
                        last_line(run), problems))
        harness("start-store", data, check=True)
        shutil.rmtree(data)

        # Room for the entries, not for all the photos: the import ends as incomplete and names them,
        # or fails when the photos it copied leave no room for its last save; either way it says so.
        photos = os.path.join(root, "full-photos")
        write_export(photos, 60, prefix="G", photo_every=3, pad=400000)
        run = harness("import-dayone", data, photos, "--journal", "Photos")
        problems = store_problems(data)
        entries = len(dump(data)["entries"])
        said = "Import incomplete" in run.stderr or "Import failed" in run.stderr
        results.append(("import", run.returncode != 0 and said and not problems,
                        "%d entries stay; %s" % (entries, last_line(run)), problems))
        harness("start-store", data, check=True)
        shutil.rmtree(data)

        backup_source = os.path.join(root, "full-backup-source")
        harness("import-dayone", backup_source, export, "--journal", "Big", check=True)
        destination = os.path.join(mount, "backups")
        run = harness("export", backup_source, "Big", destination)
        left = os.listdir(destination) if os.path.isdir(destination) else []
        results.append(("backup", run.returncode != 0 and not left, last_line(run),
                        ["left %s" % left] if left else []))

        harness("export", backup_source, "Big", os.path.join(root, "full-backups"), check=True)
        restore_data = os.path.join(mount, "restore")
        shutil.rmtree(data, ignore_errors=True)
        harness("start-store", restore_data, check=True)
        run = harness("restore", restore_data, os.path.join(root, "full-backups", "Big Export"))
        harness("start-store", restore_data)
        problems = store_problems(restore_data)
        entries = len(dump(restore_data)["entries"])
        results.append(("restore", run.returncode != 0 and entries == 0 and not problems,
                        last_line(run), problems))
        # A large POST /sync that the disk has no room for: refused (400, as every store failure of the
        # route), the store as before.
        shutil.rmtree(restore_data, ignore_errors=True)
        sync_export = os.path.join(root, "full-sync-export")
        write_export(sync_export, 20000, prefix="Q", photo_every=0, pad=300)
        sync_source = os.path.join(root, "full-sync-source")
        harness("import-dayone", sync_source, sync_export, "--journal", "Phone", check=True)
        body = json.dumps(dump(sync_source)).encode()
        sync_data = os.path.join(mount, "sync")
        small = os.path.join(root, "full-sync-small")
        write_export(small, 30, prefix="H")
        harness("import-dayone", sync_data, small, "--journal", "Desk", check=True)
        before = len(dump(sync_data)["entries"])
        server, port = start_server(sync_data)
        answer = []
        post_sync(port, body, answer)
        server.send_signal(signal.SIGTERM)
        server.wait()
        problems = store_problems(sync_data)
        after = len(dump(sync_data)["entries"])
        results.append(("sync", answer and answer[0] == 400 and after == before and not problems,
                        "answered %s, %d entries before and after %d" % (answer[0] if answer else None, before, after),
                        problems))
    finally:
        subprocess.run(["umount", mount])
    for name, good, said, problems in results:
        print("  %-7s %s: %s%s" % (name, "ok" if good else "WRONG", said, (" - " + ", ".join(problems)) if problems else ""))
    return results


def main():
    global HARNESS
    parser = argparse.ArgumentParser()
    parser.add_argument("harness")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--full-disk", action="store_true")
    parser.add_argument("--only", choices=["import", "restore", "backup", "sync"])
    arguments = parser.parse_args()
    HARNESS = os.path.abspath(arguments.harness)
    rng = random.Random(arguments.seed)
    root = tempfile.mkdtemp(prefix="qn-kill-")
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    tallies = []
    try:
        for name, job in (("import", kill_import), ("restore", kill_restore), ("backup", kill_backup),
                          ("sync", kill_sync)):
            if arguments.only in (None, name):
                print(name + ":", flush=True)
                tallies.append(job(root, arguments.runs, rng))
        results = full_disk(root) if arguments.full_disk else []
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print()
    for tally in tallies:
        print(tally.line())
    bad = any(t.whole != t.runs or t.lost for t in tallies) or any(not good for _, good, _, _ in results)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
