/*
 * Keeps one serial descriptor and an open flag, both atomic, so that one thread can read while
 * another sends. Both Open calls end in OpenDevice, which stores the descriptor before it sets the
 * flag; sending and reading test both and give 0 on a closed port. A reader sleeps in WaitForData,
 * then takes the bytes with ReadData.
 */
#include "link/CSerial.h"

#include "base/CLogger.h"
#include "link/ChannelSupport.h"
#include "link/LinkTimings.h"
#include "platform/SerialPort.h"

ZOLVEX_DEFINE_ALLOC(CSerial)

CSerial::CSerial() = default;

CSerial::~CSerial()
{
    Close();
}

bool CSerial::Open(int port, int baud)
{
    CLogger::GetInstance()->Log("CSerial::Open - begin - begin");
    // An open port is left as it is: another port or baud rate takes effect only after Close.
    if (mOpen)
        return true;
    return OpenDevice(SerialDevicePath(port), baud);
}

bool CSerial::Open(const std::string& devicePath, int baud)
{
    CLogger::GetInstance()->Log("CSerial::Open - begin - begin");
    if (mOpen)
        return true;
    return OpenDevice(devicePath, baud);
}

bool CSerial::OpenDevice(const std::string& devicePath, int baud)
{
    CLogger* logger = CLogger::GetInstance();
    logger->Log("CSerial::Open - begin - 1");
    const int fd = OpenSerialDevice(devicePath, baud);
    if (fd < 0)
        return false;
    mFd = fd;
    mOpen = true;
    logger->Log("CSerial::Open - end");
    return true;
}

bool CSerial::Close()
{
    if (mOpen && mFd >= 0)
    {
        // The exchange leaves -1 behind before the device is closed, so calls that start meanwhile
        // fail their descriptor test although mOpen is still set.
        CloseSerialDevice(mFd.exchange(-1));
        mOpen = false;
    }
    return true;
}

bool CSerial::WriteCommByte(unsigned char byte)
{
    return WriteSerialByte(mFd, byte, GetLinkTimings().serialByteWriteMs);
}

int CSerial::SendData(const char* data, int length)
{
    if (!mOpen || mFd < 0)
        return 0;
    if (!data || length <= 0)
        return 0;
    CLogger* logger = CLogger::GetInstance();
    logger->Log("Data to send: " + std::string(data, static_cast<std::size_t>(length)));
    logger->Log("Data (HEX) to send: " + HexText(reinterpret_cast<const unsigned char*>(data), length));
    // Stops at a byte that finds no room in time: the rest would follow a gap.
    int written = 0;
    while (written < length && WriteCommByte(static_cast<unsigned char>(data[written])))
        ++written;
    return written;
}

int CSerial::ReadDataWaiting()
{
    if (!mOpen || mFd < 0)
        return 0;
    return SerialBytesWaiting(mFd);
}

int CSerial::ReadData(void* buffer, int limit)
{
    if (!mOpen || mFd < 0)
        return 0;
    const int waiting = SerialBytesWaiting(mFd);
    if (waiting <= 0)
        return 0;
    // With 300 bytes waiting and a limit of 1024 this asks for 300; with 2000 waiting it asks for
    // 1024 and the rest stays for the next call.
    return ReadSerialDevice(mFd, buffer, waiting < limit ? waiting : limit);
}

bool CSerial::WaitForData(unsigned timeoutMs, CWakeEvent& wake)
{
    return wake.Wait(timeoutMs, mOpen ? mFd.load() : -1);
}
