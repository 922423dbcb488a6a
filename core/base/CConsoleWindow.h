#pragma once
// A debugging console on the process's terminal: plain and coloured text
// (ANSI sequences), waiting for a key, and marking a rectangle with the
// mouse. The terminal has no clipboard to hand text to, so copying only logs.
// Nothing in the running system constructs it.
#include <string>
#include <vector>

#include "platform/ZolvexExport.h"

struct SConsoleCoord
{
    short X;
    short Y;
};

struct SConsoleCell
{
    char mCharacter;
    unsigned short mAttributes;
};

class ZOLVEX_API CConsoleWindow
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Text attributes, combined with |.
    enum EAttribute : unsigned short
    {
        FOREGROUND_BLUE = 0x0001,
        FOREGROUND_GREEN = 0x0002,
        FOREGROUND_RED = 0x0004,
        FOREGROUND_INTENSITY = 0x0008,
        BACKGROUND_BLUE = 0x0010,
        BACKGROUND_GREEN = 0x0020,
        BACKGROUND_RED = 0x0040,
        BACKGROUND_INTENSITY = 0x0080,
    };
    static const int NO_HANDLE = -1;
    static const int FORMAT_BUFFER_SIZE = 4096;

    // The owner would hold the clipboard while text is copied; it may be null.
    explicit CConsoleWindow(void* owner);
    virtual ~CConsoleWindow();
    CConsoleWindow(const CConsoleWindow&) = delete;
    CConsoleWindow& operator=(const CConsoleWindow&) = delete;

    int SetTitle(const char* title);
    int Write(const char* text);
    int WriteColored(unsigned short attributes, const char* text);
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int PrintfColored(unsigned short attributes, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int WriteLine(int output, const char* text);
    int WaitForKey();
    int GetWidth(int output);
    int GetHeight(int output);
    int SelectAndCopy();
    void InvertArea(int output, SConsoleCoord first, SConsoleCoord second);
    void CopyToClipboard(const SConsoleCell* cells, SConsoleCoord size);

protected:
    // A console on the given terminal descriptors.
    CConsoleWindow(void* owner, int input, int output);

private:
    struct SInputEvent;

    void Open(int input, int output);
    // Writes all of the text; track: it is shown text, not a control sequence.
    int WriteTo(int output, const std::string& text, bool track);
    void Track(const std::string& text);
    void Scroll();
    void Repaint(int output, int top, int bottom, int left, int right);
    bool ReadEvent(SInputEvent& event, int& readResult);
    SConsoleCell& Cell(int column, int row);
    static std::string AttributeSequence(unsigned short attributes);

    int mOutput;
    int mOwnsConsole;
    int mHasScreenInfo;
    unsigned short mSavedAttributes;
    [[maybe_unused]] void* mOwner;

    int mInput;
    unsigned short mCurrentAttributes;
    // What this console has written, cell by cell: a terminal cannot be read back.
    int mWidth;
    int mHeight;
    int mCursorColumn;
    int mCursorRow;
    std::vector<SConsoleCell> mScreen;
};
