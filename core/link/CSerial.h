#pragma once
// One serial port, opened for raw bytes; reads take what is waiting and
// return at once, writes go out a byte at a time.
#include <atomic>
#include <string>

#include "platform/WakeEvent.h"
#include "platform/ZolvexExport.h"

class CSerial
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSerial();
    ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // COM port number (the device that SerialDevicePath names); true when
    // open, also when it was open already.
    bool Open(int port, int baud);
    // The same for a device given by its path, such as a pseudo-terminal.
    bool Open(const std::string& devicePath, int baud);
    bool Close();
    // False when the byte found no room in time.
    bool WriteCommByte(unsigned char byte);
    // The number of bytes written, up to the first that could not be; 0 when
    // not open.
    int SendData(const char* data, int length);
    int ReadDataWaiting();
    // What is waiting, at most limit bytes; 0 when nothing or not open.
    int ReadData(void* buffer, int limit);
    bool IsOpen() const { return mOpen; }
    // Waits up to timeoutMs for received bytes or the wake signal.
    bool WaitForData(unsigned timeoutMs, CWakeEvent& wake);

private:
    bool OpenDevice(const std::string& devicePath, int baud);

    std::atomic<int> mFd{-1};
    std::atomic<bool> mOpen{false};
};
