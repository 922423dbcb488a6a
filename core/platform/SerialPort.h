#pragma once
// Serial devices on termios: raw 8-bit bytes, non-blocking descriptors.
#include <string>

#include "platform/ZolvexExport.h"

// "COM%d" numbering onto the Linux devices: COM1 is /dev/ttyS0, COM2
// /dev/ttyS1 and so on; empty for a number below 1.
ZOLVEX_API std::string SerialDevicePath(int port);
// Opens a terminal device for reading and writing, held by this process alone,
// set to raw bytes, 8 data bits and the baud rate (parity, stop bits and
// hardware flow control stay as they were). The descriptor, or -1.
ZOLVEX_API int OpenSerialDevice(const std::string& path, int baud);
ZOLVEX_API void CloseSerialDevice(int fd);
// Bytes waiting in the input queue; 0 on error.
ZOLVEX_API int SerialBytesWaiting(int fd);
// Reads at most limit of the bytes waiting, without waiting; 0 when none.
ZOLVEX_API int ReadSerialDevice(int fd, void* buffer, int limit);
// Writes one byte, waiting up to timeoutMs for room; false when not written.
ZOLVEX_API bool WriteSerialByte(int fd, unsigned char byte, unsigned timeoutMs);
