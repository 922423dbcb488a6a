#pragma once
// The PC/SC calls the card manager makes, as a table so unit tests can stand
// in for the service.
#include <winscard.h>

#include <functional>

struct SPcscFunctions
{
    std::function<LONG(DWORD scope, LPSCARDCONTEXT context)> EstablishContext;
    std::function<LONG(SCARDCONTEXT context)> ReleaseContext;
    std::function<LONG(SCARDCONTEXT context, LPSTR readers, LPDWORD readersLength)> ListReaders;
    std::function<LONG(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD preferredProtocols,
                       LPSCARDHANDLE card, LPDWORD activeProtocol)>
        Connect;
    std::function<LONG(SCARDHANDLE card, DWORD shareMode, DWORD preferredProtocols, DWORD initialization,
                       LPDWORD activeProtocol)>
        Reconnect;
    std::function<LONG(SCARDHANDLE card, DWORD disposition)> Disconnect;
    std::function<LONG(SCARDHANDLE card, LPSTR readerName, LPDWORD readerLength, LPDWORD state, LPDWORD protocol,
                       LPBYTE atr, LPDWORD atrLength)>
        Status;
    std::function<LONG(SCARDHANDLE card, const SCARD_IO_REQUEST* sendHeader, LPCBYTE sendBuffer, DWORD sendLength,
                       LPBYTE receiveBuffer, LPDWORD receiveLength)>
        Transmit;
};

// The table over pcsc-lite itself.
SPcscFunctions SystemPcscFunctions();
