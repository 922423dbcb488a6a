/*
 * Writes text and ANSI sequences to a terminal and mirrors the shown text in a grid of cells,
 * which selection with the mouse inverts, repaints and copies from. Output goes through WriteTo,
 * which passes shown text on to Track so that the cursor and mScreen follow the terminal; control
 * sequences bypass Track. WaitForKey and SelectAndCopy switch the input to raw mode, turn mouse
 * reports on, loop over ReadEvent and then undo both changes. Open must size mScreen before
 * anything is tracked.
 */
#include "base/CConsoleWindow.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/DebugOutput.h"
#include "platform/Files.h"

ZOLVEX_DEFINE_ALLOC(CConsoleWindow)

namespace
{
const char* const TITLE = "Dbg Console - RUrar Udar (Advanced)";
const unsigned short DEFAULT_ATTRIBUTES = CConsoleWindow::FOREGROUND_RED | CConsoleWindow::FOREGROUND_GREEN |
                                          CConsoleWindow::FOREGROUND_BLUE;
const char* const RESET = "\033[0m";
// Mouse reports for presses, releases and drags, with plain decimal coordinates.
const char* const MOUSE_ON = "\033[?1002h\033[?1006h";
const char* const MOUSE_OFF = "\033[?1002l\033[?1006l";
// How long the rest of an escape sequence may take before a lone ESC counts as a key.
const int ESCAPE_WAIT_MS = 50;

bool IsOpen(int descriptor)
{
    return descriptor >= 0 && fcntl(descriptor, F_GETFD) != -1;
}

// A negative timeout blocks until a byte comes. If the wait runs out, readResult keeps its old
// value; after a read it is 1 for a byte and 0 for end of input or an error.
bool ReadByte(int input, unsigned char& value, int& readResult, int timeoutMs = -1)
{
    if (timeoutMs >= 0)
    {
        pollfd ready{input, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0)
            return false;
    }
    for (;;)
    {
        ssize_t got = read(input, &value, 1);
        if (got < 0 && errno == EINTR)
            continue;
        readResult = got == 1 ? 1 : 0;
        return got == 1;
    }
}

bool EnterRawInput(int input, termios& saved)
{
    if (input < 0 || tcgetattr(input, &saved) != 0)
        return false;
    termios raw = saved;
    // Without ICANON bytes arrive before Enter is pressed, and without ECHO mouse reports do not
    // show up as text. ISIG is left alone, so Ctrl+C keeps its usual effect.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(input, TCSANOW, &raw) == 0;
}

// The ANSI colour number of three attribute bits (blue 1, green 2, red 4).
int AnsiColour(unsigned int bits)
{
    // ANSI gives red the value 1 and blue 4, so the outer bits trade places: red and green, 6,
    // become 3, which is yellow.
    return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0);
}
} // namespace

// One key press or mouse report. Column and row count from 0, and mButton holds the code as the
// terminal sent it, including its motion bit.
struct CConsoleWindow::SInputEvent
{
    bool mIsMouse = false;
    int mButton = 0;
    int mColumn = 0;
    int mRow = 0;
    bool mReleased = false;
};

CConsoleWindow::CConsoleWindow(void* owner) : CConsoleWindow(owner, STDIN_FILENO, STDOUT_FILENO) {}

CConsoleWindow::CConsoleWindow(void* owner, int input, int output)
    : mOutput(NO_HANDLE), mOwnsConsole(0), mHasScreenInfo(0), mSavedAttributes(0), mOwner(owner), mInput(NO_HANDLE),
      mCurrentAttributes(DEFAULT_ATTRIBUTES), mWidth(80), mHeight(25), mCursorColumn(0), mCursorRow(0)
{
    Open(input, output);
}

void CConsoleWindow::Open(int input, int output)
{
    if (IsOpen(input))
        mInput = input;
    if (IsOpen(output))
        mOutput = output;
    if (mOutput != NO_HANDLE)
    {
        winsize size{};
        // The size query fails on a file or pipe; the grid then keeps 80 by 25 and mHasScreenInfo
        // stays 0, which makes WriteColored write plain text.
        if (ioctl(mOutput, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        {
            mHasScreenInfo = 1;
            mSavedAttributes = DEFAULT_ATTRIBUTES;
            mWidth = size.ws_col;
            mHeight = size.ws_row;
        }
    }
    // Needed even without an output, because Cell indexes the grid by mWidth and mHeight.
    mScreen.assign(static_cast<size_t>(mWidth) * mHeight, SConsoleCell{' ', DEFAULT_ATTRIBUTES});
    if (mHasScreenInfo && isatty(mOutput))
    {
        // The console takes the terminal over with a clean screen, so that
        // what it tracks is what the terminal shows.
        mOwnsConsole = 1;
        WriteTo(mOutput, "\033[2J\033[H", false);
        SetTitle(TITLE);
    }
}

CConsoleWindow::~CConsoleWindow()
{
    // Only the colours are reset. The descriptors were passed in, not opened here, so they stay
    // open.
    if (mOwnsConsole)
        WriteTo(mOutput, RESET, false);
}

int CConsoleWindow::SetTitle(const char* title)
{
    return WriteTo(mOutput, std::string("\033]0;") + (title ? title : "") + "\007", false);
}

int CConsoleWindow::Write(const char* text)
{
    return WriteTo(mOutput, text ? text : "", true);
}

int CConsoleWindow::WriteColored(unsigned short attributes, const char* text)
{
    if (mOutput == NO_HANDLE)
        return 0;
    if (!mHasScreenInfo)
        return Write(text);
    WriteTo(mOutput, AttributeSequence(attributes), false);
    // Set before the text is written, since Track stores these attributes in each cell and a later
    // repaint draws the cells from them.
    mCurrentAttributes = attributes;
    int result = Write(text);
    WriteTo(mOutput, RESET, false);
    mCurrentAttributes = mSavedAttributes;
    return result;
}

namespace
{
// printf into a buffer of 4096 characters with the C locale's number forms.
void FormatInto(char (&buffer)[CConsoleWindow::FORMAT_BUFFER_SIZE], const char* format, va_list arguments)
{
    // Created once and kept for the whole run. uselocale changes the calling thread only, so other
    // threads keep their number format, and the previous locale must be put back before returning.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    locale_t previous = uselocale(classic);
    // Longer output is cut to 4095 characters and a NUL.
    if (std::vsnprintf(buffer, sizeof buffer, format ? format : "", arguments) < 0)
        buffer[0] = '\0';
    uselocale(previous);
}
} // namespace

int CConsoleWindow::Printf(const char* format, ...)
{
    char buffer[FORMAT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    FormatInto(buffer, format, arguments);
    va_end(arguments);
    return Write(buffer);
}

int CConsoleWindow::PrintfColored(unsigned short attributes, const char* format, ...)
{
    char buffer[FORMAT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    FormatInto(buffer, format, arguments);
    va_end(arguments);
    return WriteColored(attributes, buffer);
}

int CConsoleWindow::WriteLine(int output, const char* text)
{
    // The newline is attempted even if the text failed; the result is 1 only if both were written.
    int result = WriteTo(output, text ? text : "", true);
    if (!WriteTo(output, "\n", true))
        return 0;
    return result;
}

int CConsoleWindow::GetWidth(int output)
{
    winsize size{};
    return ioctl(output, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int CConsoleWindow::GetHeight(int output)
{
    winsize size{};
    return ioctl(output, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

int CConsoleWindow::WaitForKey()
{
    if (mInput == NO_HANDLE)
        return 0;
    // Drops keys typed before the call, so that only a new one ends the wait.
    tcflush(mInput, TCIFLUSH);
    termios saved{};
    if (!EnterRawInput(mInput, saved))
        return 0;
    WriteTo(mOutput, MOUSE_ON, false);
    int result = 0;
    SInputEvent event;
    // Mouse reports are skipped. The loop ends on a key, with result 1, or when the first byte of
    // an event cannot be read, with result 0.
    while (ReadEvent(event, result) && event.mIsMouse)
    {
    }
    WriteTo(mOutput, MOUSE_OFF, false);
    tcsetattr(mInput, TCSANOW, &saved);
    return result;
}

// Handles selections until a key arrives or input ends. The result tells whether the terminal mode
// was restored, not whether something was selected.
int CConsoleWindow::SelectAndCopy()
{
    termios saved{};
    if (mInput == NO_HANDLE || !EnterRawInput(mInput, saved))
        return 0;
    WriteTo(mOutput, MOUSE_ON, false);

    bool selecting = false;
    SConsoleCoord start{0, 0};
    SConsoleCoord previous{0, 0};
    SInputEvent event;
    int readResult = 0;
    while (ReadEvent(event, readResult) && event.mIsMouse)
    {
        // Keeps reports inside the grid, whose size is taken once in Open.
        SConsoleCoord position{static_cast<short>(std::clamp(event.mColumn, 0, mWidth - 1)),
            static_cast<short>(std::clamp(event.mRow, 0, mHeight - 1))};
        // In these mouse reports bit 32 marks motion, and the low two bits are 0 for the left
        // button.
        bool moved = (event.mButton & 32) != 0;
        if (!moved)
        {
            if (!event.mReleased && (event.mButton & 3) == 0)
            {
                start = previous = position;
                InvertArea(mOutput, start, start);
                selecting = true;
            }
            else if (selecting)
            {
                selecting = false;
                InvertArea(mOutput, start, position);
                // The drag may run in any direction: from column 10, row 5 to column 4, row 2
                // gives columns 4 to 10 and rows 2 to 5, a block of 7 by 4. Its 28 cells are
                // gathered row by row, the order CopyToClipboard indexes them in.
                int left = std::min(start.X, position.X);
                int right = std::max(start.X, position.X);
                int top = std::min(start.Y, position.Y);
                int bottom = std::max(start.Y, position.Y);
                std::vector<SConsoleCell> cells;
                for (int row = top; row <= bottom; ++row)
                    for (int column = left; column <= right; ++column)
                        cells.push_back(Cell(column, row));
                CopyToClipboard(cells.data(),
                    SConsoleCoord{static_cast<short>(right - left + 1), static_cast<short>(bottom - top + 1)});
            }
        }
        else if (selecting && (position.X != previous.X || position.Y != previous.Y))
        {
            // Inverting the old rectangle a second time restores it, so after the next call
            // exactly the new rectangle is highlighted.
            InvertArea(mOutput, start, previous);
            InvertArea(mOutput, start, position);
            previous = position;
        }
    }

    WriteTo(mOutput, MOUSE_OFF, false);
    return tcsetattr(mInput, TCSANOW, &saved) == 0 ? 1 : 0;
}

void CConsoleWindow::InvertArea(int output, SConsoleCoord first, SConsoleCoord second)
{
    int left = std::clamp<int>(std::min(first.X, second.X), 0, mWidth - 1);
    int right = std::clamp<int>(std::max(first.X, second.X), 0, mWidth - 1);
    int top = std::clamp<int>(std::min(first.Y, second.Y), 0, mHeight - 1);
    int bottom = std::clamp<int>(std::max(first.Y, second.Y), 0, mHeight - 1);
    for (int row = top; row <= bottom; ++row)
    {
        for (int column = left; column <= right; ++column)
        {
            SConsoleCell& cell = Cell(column, row);
            // Flips the eight colour bits, so two calls cancel out: 0x07, white on black, becomes
            // 0xF8, bright black on bright white, and then 0x07 again.
            cell.mAttributes = static_cast<unsigned short>(~cell.mAttributes & 0xFF);
        }
    }
    Repaint(output, top, bottom, left, right);
}

void CConsoleWindow::CopyToClipboard(const SConsoleCell* cells, SConsoleCoord size)
{
    std::string text;
    for (int row = 0; row < size.Y; ++row)
    {
        std::string line;
        for (int column = 0; column < size.X; ++column)
            line += cells[row * size.X + column].mCharacter;
        size_t keep = line.find_last_not_of(' ');
        // Trailing spaces are dropped, but a row of spaces keeps one: "ab  " becomes "ab" and "
        // " becomes " ".
        line.resize(keep == std::string::npos ? std::min<size_t>(1, line.size()) : keep + 1);
        text += line + "\r\n";
    }
    // A terminal offers no clipboard to this process.
    DebugOutput("CConsoleWindow - no clipboard, not copied: " + text);
}

int CConsoleWindow::WriteTo(int output, const std::string& text, bool track)
{
    if (output == NO_HANDLE)
        return 0;
    if (!WriteAllToDescriptor(output, text.data(), text.size()))
        return 0;
    // The grid changes only after the whole text was written, and only for this console's own
    // output.
    if (track && output == mOutput)
        Track(text);
    return 1;
}

void CConsoleWindow::Track(const std::string& text)
{
    for (char value : text)
    {
        switch (value)
        {
        case '\n':
            mCursorColumn = 0;
            ++mCursorRow;
            break;
        case '\r': mCursorColumn = 0; break;
        case '\b': mCursorColumn = std::max(0, mCursorColumn - 1); break;
        case '\a': break;
        case '\t':
            // Moves to the next multiple of 8: column 10 goes to 16, and column 8 also goes to 16.
            mCursorColumn = (mCursorColumn / 8 + 1) * 8;
            if (mCursorColumn >= mWidth)
            {
                mCursorColumn = 0;
                ++mCursorRow;
            }
            break;
        default:
            Cell(mCursorColumn, mCursorRow) = SConsoleCell{value, mCurrentAttributes};
            // Wraps as soon as the last column is filled, so the cursor column is below mWidth for
            // the next character.
            if (++mCursorColumn >= mWidth)
            {
                mCursorColumn = 0;
                ++mCursorRow;
            }
            break;
        }
        // One character moves the cursor down by at most one row, so a single scroll brings it
        // back into the grid.
        if (mCursorRow >= mHeight)
        {
            Scroll();
            mCursorRow = mHeight - 1;
        }
    }
}

void CConsoleWindow::Scroll()
{
    // Each row moves up by one, dropping the top row, and the last row is then blanked.
    std::move(mScreen.begin() + mWidth, mScreen.end(), mScreen.begin());
    std::fill(mScreen.end() - mWidth, mScreen.end(), SConsoleCell{' ', DEFAULT_ATTRIBUTES});
}

void CConsoleWindow::Repaint(int output, int top, int bottom, int left, int right)
{
    // Save the cursor, draw the cells with their attributes, restore it.
    std::string text = "\0337";
    for (int row = top; row <= bottom; ++row)
    {
        // Terminal positions count from 1: row 0, column 4 becomes "1;5". Each row needs its own
        // jump because the rectangle may start and end inside a line.
        text += "\033[" + std::to_string(row + 1) + ";" + std::to_string(left + 1) + "H";
        for (int column = left; column <= right; ++column)
        {
            const SConsoleCell& cell = Cell(column, row);
            text += AttributeSequence(cell.mAttributes);
            text += cell.mCharacter ? cell.mCharacter : ' ';
        }
    }
    text += RESET;
    text += "\0338";
    WriteTo(output, text, false);
}

// Returns false only if the first byte cannot be read. Anything that is not a complete mouse
// report counts as a key, including a lone ESC and an arrow key's sequence.
bool CConsoleWindow::ReadEvent(SInputEvent& event, int& readResult)
{
    event = SInputEvent();
    unsigned char value = 0;
    if (!ReadByte(mInput, value, readResult))
        return false;
    if (value != 0x1B)
        return true;
    // A mouse report: ESC [ < button ; column ; row, then M (press) or m (release).
    unsigned char next = 0;
    // Takes the result of the follow-up reads, so that input ending after ESC does not overwrite
    // the 1 already in readResult.
    int ignored = 0;
    if (!ReadByte(mInput, next, ignored, ESCAPE_WAIT_MS) || next != '[')
        return true;
    if (!ReadByte(mInput, next, ignored, ESCAPE_WAIT_MS) || next != '<')
        return true;
    int fields[3] = {0, 0, 0};
    int field = 0;
    while (ReadByte(mInput, next, ignored, ESCAPE_WAIT_MS))
    {
        if (next >= '0' && next <= '9')
        {
            // The cap keeps a long run of digits from overflowing the int.
            fields[field] = std::min(fields[field] * 10 + (next - '0'), 100000);
        }
        else if (next == ';' && field < 2)
        {
            ++field;
        }
        else if ((next == 'M' || next == 'm') && field == 2)
        {
            // For example, ESC [ < 0 ; 10 ; 5 M gives button 0, column 9, row 4 and a press.
            event.mIsMouse = true;
            event.mButton = fields[0];
            event.mColumn = fields[1] - 1;
            event.mRow = fields[2] - 1;
            event.mReleased = next == 'm';
            return true;
        }
        else
        {
            return true;
        }
    }
    return true;
}

SConsoleCell& CConsoleWindow::Cell(int column, int row)
{
    // Positions outside the grid land on its nearest edge cell, so the index is always within
    // mScreen.
    column = std::clamp(column, 0, mWidth - 1);
    row = std::clamp(row, 0, mHeight - 1);
    return mScreen[static_cast<size_t>(row) * mWidth + column];
}

std::string CConsoleWindow::AttributeSequence(unsigned short attributes)
{
    int foreground = AnsiColour(attributes & 0x7);
    int background = AnsiColour((attributes >> 4) & 0x7);
    // Bright colours start at 90 and 100, normal ones at 30 and 40. Red with intensity, 0x0C,
    // gives "0;91;40"; the leading 0 clears earlier attributes.
    foreground += (attributes & FOREGROUND_INTENSITY) ? 90 : 30;
    background += (attributes & BACKGROUND_INTENSITY) ? 100 : 40;
    return "\033[0;" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}
