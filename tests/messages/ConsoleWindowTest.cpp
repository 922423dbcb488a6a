/*
 * Runs a console object against a pseudo-terminal, so the tests can read the exact bytes it sends
 * and type input as a user would. Terminal owns both ends: the console works on the terminal side,
 * while the test reads and writes the master side. Calls that block for input run on a second
 * thread; the test waits for raw mode, types, then joins before it looks at the result. Other
 * cases pass -1 or a pipe as the output, or observe the copy text through captured debug output.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/CConsoleWindow.h"
#include "platform/DebugOutput.h"

namespace
{
// A pseudo-terminal: the console gets the terminal side, the test the other.
class Terminal
{
public:
    // Returns early when a step fails, which leaves mSlave at -1, so callers must check Ok()
    // before using the terminal.
    Terminal()
    {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0)
            return;
        // The terminal side can be opened once the master has been granted and unlocked. O_NOCTTY
        // keeps it from becoming the test process's controlling terminal.
        mSlave = open(ptsname(mMaster), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_col = 40;
        size.ws_row = 10;
        ioctl(mSlave, TIOCSWINSZ, &size);
    }
    ~Terminal()
    {
        if (mSlave >= 0)
            close(mSlave);
        if (mMaster >= 0)
            close(mMaster);
    }
    bool Ok() const { return mMaster >= 0 && mSlave >= 0; }
    int Slave() const { return mSlave; }

    // Everything the console has written so far.
    std::string Drain()
    {
        std::string text;
        char buffer[4096];
        pollfd ready{mMaster, POLLIN, 0};
        // Reading stops after 20 ms of silence. Each call consumes what it returns, so a later
        // call sees new output alone.
        while (poll(&ready, 1, 20) > 0)
        {
            ssize_t got = read(mMaster, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }
    void Type(const std::string& input) { ASSERT_EQ(write(mMaster, input.data(), input.size()), (ssize_t)input.size()); }
    // Waits until the console has switched its input to raw mode.
    bool WaitForRawInput()
    {
        // The deadline turns a console that stays in line mode into a false result instead of an
        // endless wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Attributes belong to the terminal, not to one descriptor, so a change the console
            // makes shows up here.
            termios mode{};
            if (tcgetattr(mSlave, &mode) == 0 && !(mode.c_lflag & ICANON))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    int mMaster = -1;
    int mSlave = -1;
};

struct ConsoleOn : CConsoleWindow
{
    ConsoleOn(int input, int output) : CConsoleWindow(nullptr, input, output) {}
};
} // namespace

TEST(ConsoleWindow, WithoutAnOutputNothingIsWritten)
{
    ConsoleOn none(-1, -1);
    EXPECT_EQ(none.Write("x"), 0);
    EXPECT_EQ(none.WriteColored(CConsoleWindow::FOREGROUND_RED, "x"), 0);
    EXPECT_EQ(none.Printf("%d", 1), 0);
    EXPECT_EQ(none.WaitForKey(), 0);
    EXPECT_EQ(none.SelectAndCopy(), 0);

    // The public constructor with standard output closed.
    fflush(stdout);
    // Standard output is saved and put back before the result is checked, because a failure report
    // is printed there too.
    int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    int written = 1;
    {
        CConsoleWindow console(nullptr);
        written = console.Write("lost") + console.WriteColored(CConsoleWindow::FOREGROUND_RED, "lost");
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(written, 0);
}

TEST(ConsoleWindow, PlainAndColouredTextOnATerminal)
{
    Terminal terminal;
    if (!terminal.Ok())
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    ConsoleOn console(terminal.Slave(), terminal.Slave());
    // Takes the start-up output away, so the exact comparisons below see just their own text.
    std::string opening = terminal.Drain();
    EXPECT_NE(opening.find("\033]0;Dbg Console - RUrar Udar (Advanced)\007"), std::string::npos);
    EXPECT_EQ(console.GetWidth(terminal.Slave()), 40);
    EXPECT_EQ(console.GetHeight(terminal.Slave()), 10);

    EXPECT_EQ(console.Printf("%s %.1f", "value", 4.0), 1);
    EXPECT_EQ(terminal.Drain(), "value 4.0");
    // Red with intensity becomes 91 (90 + 1) and the blue background 44; the closing sequence
    // resets the colours.
    EXPECT_EQ(console.WriteColored(CConsoleWindow::FOREGROUND_RED | CConsoleWindow::FOREGROUND_INTENSITY |
                                       CConsoleWindow::BACKGROUND_BLUE,
                  "alarm"),
        1);
    EXPECT_EQ(terminal.Drain(), "\033[0;91;44malarm\033[0m");
    EXPECT_EQ(console.WriteLine(terminal.Slave(), "end"), 1);
    EXPECT_EQ(terminal.Drain(), "end\r\n");

    // Redirected output has no screen: text goes out without colours.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    {
        ConsoleOn redirected(-1, pipeEnds[1]);
        EXPECT_EQ(redirected.WriteColored(CConsoleWindow::FOREGROUND_GREEN, "plain"), 1);
    }
    // With the write end closed, the read below returns at end of file instead of blocking if
    // nothing was written.
    close(pipeEnds[1]);
    char buffer[64] = {};
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(read(pipeEnds[0], buffer, sizeof buffer))), "plain");
    close(pipeEnds[0]);
}

TEST(ConsoleWindow, CopyTrimsTrailingBlanksPerRow)
{
    const SConsoleCell cells[] = {{'a', 7}, {'b', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}};
    CDebugCapture capture;
    ConsoleOn console(-1, -1);
    // One row of three cells, "ab ", is copied as "ab" plus a line end. With two rows, the three
    // blanks of the second shrink to one.
    console.CopyToClipboard(cells, SConsoleCoord{3, 1});
    EXPECT_TRUE(capture.Contains("not copied: ab\r\n"));
    capture.Clear();
    // A blank row keeps its first character.
    console.CopyToClipboard(cells, SConsoleCoord{3, 2});
    EXPECT_TRUE(capture.Contains("not copied: ab\r\n \r\n"));
}

TEST(ConsoleWindow, MouseSelectionCopiesTheMarkedText)
{
    Terminal terminal;
    if (!terminal.Ok())
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    ConsoleOn console(terminal.Slave(), terminal.Slave());
    console.Write("hello world\nsecond row");
    terminal.Drain();

    CDebugCapture capture;
    int result = -1;
    std::thread selecting([&] { result = console.SelectAndCopy(); });
    // In line mode the terminal holds back input without a newline, so typing must wait for the
    // switch.
    ASSERT_TRUE(terminal.WaitForRawInput());
    // Press on "h", drag to "o", release there, then a key ends the selection.
    terminal.Type("\033[<0;1;1M\033[<32;3;1M\033[<32;5;2M\033[<0;5;2m" "q");
    selecting.join();
    EXPECT_EQ(result, 1);
    // The selection is a rectangle, columns 1 to 5 of rows 1 and 2, so " world" is left out.
    EXPECT_TRUE(capture.Contains("not copied: hello\r\nsecon\r\n")) << capture.Text();
    std::string shown = terminal.Drain();
    EXPECT_NE(shown.find("\033[?1006h"), std::string::npos);
    EXPECT_NE(shown.find("\033[?1006l"), std::string::npos);
    // The marked cells were drawn with inverted attributes (0x07 becomes 0xF8) and restored.
    EXPECT_NE(shown.find("\033[0;90;107mh"), std::string::npos);
    // In 0x07 the low digit 7 gives foreground 37 and the high digit 0 background 40; in 0xF8 they
    // give 90 and 107.
    EXPECT_NE(shown.find("\033[0;37;40mh"), std::string::npos);
    termios mode{};
    // The terminal must be back in line mode once the selection ends.
    ASSERT_EQ(tcgetattr(terminal.Slave(), &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ICANON);
}

TEST(ConsoleWindow, WaitForKeySkipsMouseReports)
{
    Terminal terminal;
    if (!terminal.Ok())
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    ConsoleOn console(terminal.Slave(), terminal.Slave());
    int result = -1;
    std::thread waiting([&] { result = console.WaitForKey(); });
    ASSERT_TRUE(terminal.WaitForRawInput());
    // A press and a release report arrive ahead of the x, which is the key press the call waits
    // for.
    terminal.Type("\033[<0;2;2M\033[<0;2;2mx");
    waiting.join();
    EXPECT_EQ(result, 1);
}
