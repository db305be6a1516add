#!/usr/bin/env python3
"""The exchange with the price display as a technician would write it with
pyserial, kept as the yardstick the benchmark holds our sender against.

Run by totem-bench:  reference_sender.py DEVICE PAYLOAD
It prints "ready" once pyserial is loaded (or "no-pyserial" and exits 3), then
does one exchange for every line it reads on stdin and answers each with
"ok WALL_US THREAD_CPU_US PROCESS_CPU_US SLEEPS" (ok is 1 when the display
acknowledged the block; SLEEPS counts the times the thread gave up the
processor).
"""
import resource
import sys
import time

try:
    import serial
except ImportError:
    print("no-pyserial", flush=True)
    sys.exit(3)

STX, ETX, EOT, ENQ, ACK, NAK = 0x02, 0x03, 0x04, 0x05, 0x06, 0x15


def block_and_bcc(payload):
    block = bytes([STX]) + b"30" + payload.encode("ascii") + bytes([ETX])
    bcc = 0
    for b in block[1:]:
        bcc ^= b
    return block + bytes([bcc])


def send_prices(device, frame):
    port = serial.Serial(device, 1200, bytesize=serial.SEVENBITS,
                         parity=serial.PARITY_EVEN, stopbits=serial.STOPBITS_ONE,
                         timeout=0.3, exclusive=True)
    try:
        ok = False
        port.write(bytes([ENQ]))
        port.flush()  # the 0.3 s start once the byte has left, not when it is queued
        if port.read(1) == bytes([ACK]):
            for _ in range(2):  # one more try after a NAK
                port.write(frame)
                port.flush()
                reply = port.read(1)
                if reply != bytes([NAK]):
                    break
            ok = reply == bytes([ACK])
        port.write(bytes([EOT]))
        port.flush()
        return ok
    finally:
        port.close()


def main():
    device, payload = sys.argv[1], sys.argv[2]
    frame = block_and_bcc(payload)
    print("ready", flush=True)
    for _ in sys.stdin:
        sleeps0 = resource.getrusage(resource.RUSAGE_THREAD).ru_nvcsw
        wall0, thread0, proc0 = time.perf_counter(), time.thread_time(), time.process_time()
        ok = send_prices(device, frame)
        wall1, thread1, proc1 = time.perf_counter(), time.thread_time(), time.process_time()
        sleeps = resource.getrusage(resource.RUSAGE_THREAD).ru_nvcsw - sleeps0
        print(int(ok), round((wall1 - wall0) * 1e6), round((thread1 - thread0) * 1e6),
              round((proc1 - proc0) * 1e6), sleeps, flush=True)


if __name__ == "__main__":
    main()
