#pragma once
// Whether the window system can be reached, asked before Qt would abort
// without it (and the crash layer would take that for a crash).
#include <string>

// Asks the window system on construction. The connection it asks on stays
// open until Qt has its own (Release, or the end): closed before, it can be
// the X server's last client, and the server resets then and drops the
// connection Qt makes in that moment.
class DisplayCheck
{
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // Empty when the program may go on; otherwise one line for the user that
    // names the missing display.
    const std::string& Missing() const { return missing; }
    // Closes the connection; once the application object stands.
    void Release();

private:
    std::string missing;
    void* library = nullptr;
    void* connection = nullptr;
};
