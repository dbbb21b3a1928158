# The read pattern of a long take's first picture (media/waveformscan.cpp) on
# any file, so it can be timed on files the disk's host has not cached: 1024
# reads of 8 KB, each in the middle of its 1/1024th of the file and 44 bytes
# past it (as a WAV's data starts), taken coarsest first by 32 threads until
# 100 ms after the start. The file is dropped from the page cache first.
#
# usage: python3 bench/waveform_read_pattern.py FILE
# prints how many reads were back by 100 ms, and when the last one in flight was.
import os, sys, time, threading
path = sys.argv[1]; points = 1024; size = 8192; threads = 32; due = 0.100
os.system(f"dd if={path} iflag=nocache count=0 status=none")
total = os.path.getsize(path)
rev = [int(format(i, '010b')[::-1], 2) for i in range(points)]
lock = threading.Lock(); nxt = [0]; done = [0]
t0 = time.monotonic()
def work():
    fd = os.open(path, os.O_RDONLY)
    while True:
        with lock:
            i = nxt[0]; nxt[0] += 1
        if i >= points or time.monotonic() - t0 >= due: break
        r = rev[i]
        os.pread(fd, size, (total * (2*r+1)) // (2*points) + 44)
        with lock: done[0] += 1 if time.monotonic() - t0 < due else 0
    os.close(fd)
ts = [threading.Thread(target=work) for _ in range(threads)]
[t.start() for t in ts]; [t.join() for t in ts]
print(f"{os.path.basename(path)[:22]:22} {total/1e6:.0f}MB runs_in_by_100ms={done[0]} last_read_back_ms={(time.monotonic()-t0)*1000:.0f}")
