#!/usr/bin/env python3
"""A hostile host on the hotel network, tried against the built program.

Starts bin/OrvDoorlock --headless from a scratch program folder (on /dev/shm
where there is one) twice, each time on a free loopback port, and reports:

  hold:  how many idle connections one address (127.0.0.2) keeps open, out of
         --hold tried, and whether the PMS (127.0.0.1) is answered meanwhile;
  flood: a host outside AllowedClients (127.0.0.1, with the list 10.0.0.0/8)
         connecting as fast as --threads clients can for --seconds: the
         connections per second and how fast the daily log grows.

Usage: bench/hostile-host.py build/bin [--hold 300] [--threads 4] [--seconds 10]
Needs python3 (standard library only) and loopback addresses 127.0.0.x.
"""
import argparse
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

READ_CARD = b'<?xml version="1.0" encoding="UTF-8"?><DoorRequest type="ReadCard"></DoorRequest>\0'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """The program in a scratch folder of its own, with the given [SysOption] lines."""

    def __init__(self, bin_folder, sys_option):
        base = "/dev/shm" if os.path.isdir("/dev/shm") else None
        self.folder = tempfile.mkdtemp(prefix="orv-hostile-", dir=base)
        for name in ("OrvDoorlock", "libLockDll.so"):
            shutil.copy2(os.path.join(bin_folder, name), self.folder)
        with open(os.path.join(bin_folder, "Client.sql"), encoding="utf-8") as f:
            db = sqlite3.connect(os.path.join(self.folder, "Client.mdb"))
            db.executescript(f.read())
            db.close()
        self.port = free_port()
        with open(os.path.join(self.folder, "Option.ini"), "w", newline="") as f:
            f.write("[SysOption]\r\nDoorlockPortNo=%d\r\n%s" % (self.port, sys_option))
        env = dict(os.environ, ENCODERSIM_DIR=self.folder)
        self.process = subprocess.Popen([os.path.join(self.folder, "OrvDoorlock"), "--headless"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the program does not listen")
                time.sleep(0.05)

    def log_path(self):
        logs = [n for n in os.listdir(self.folder) if n.endswith(".LOG")]
        return os.path.join(self.folder, sorted(logs)[-1]) if logs else None

    def log_size(self):
        path = self.log_path()
        return os.path.getsize(path) if path else 0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=120)
        shutil.rmtree(self.folder, ignore_errors=True)


def connect(port, source=None):
    s = socket.socket()
    if source:
        s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def answered(port):
    try:
        with connect(port) as s:
            s.settimeout(10)
            s.sendall(READ_CARD)
            return s.recv(65536).startswith(b"<")
    except OSError:
        return False


def hold(bin_folder, count):
    program = Program(bin_folder, "RequestTimeoutSeconds=30\r\n")
    try:
        held = []
        for _ in range(count):
            try:
                held.append(connect(program.port, "127.0.0.2"))
            except OSError:
                break
        time.sleep(2)
        open_now = 0
        for s in held:
            s.setblocking(False)
            try:
                if s.recv(1) == b"":
                    continue  # closed by the server
            except BlockingIOError:
                pass
            except OSError:
                continue
            open_now += 1
        served = answered(program.port)
        for s in held:
            s.close()
        print("hold: 127.0.0.2 keeps %d of %d idle connections open; the PMS at 127.0.0.1 is %s"
              % (open_now, count, "answered" if served else "NOT answered"))
    finally:
        program.stop()


def flood(bin_folder, threads, seconds):
    program = Program(bin_folder, "AllowedClients=10.0.0.0/8\r\n")
    try:
        connections = [0] * threads
        stop = time.monotonic() + seconds

        def client(i):
            while time.monotonic() < stop:
                try:
                    with connect(program.port) as s:
                        s.settimeout(5)
                        s.recv(1)  # the server closes at once
                    connections[i] += 1
                except OSError:
                    pass

        before = program.log_size()
        started = time.monotonic()
        workers = [threading.Thread(target=client, args=(i,)) for i in range(threads)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        took = time.monotonic() - started
        grown = program.log_size() - before
        total = sum(connections)
        with open(program.log_path(), encoding="utf-8", errors="replace") as f:
            lines = sum(1 for line in f if "拒绝来自" in line)
        print("flood: %d refused connections in %.1f s (%.0f/s); the log grew %d bytes (%.1f KB/s), %d refusal lines"
              % (total, took, total / took, grown, grown / took / 1000, lines))
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_folder")
    parser.add_argument("--hold", type=int, default=300)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    hold(args.bin_folder, args.hold)
    flood(args.bin_folder, args.threads, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
