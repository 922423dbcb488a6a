// The demonstration puts its company card in the system's vpcd reader when
// the reader configuration names one.
#include <gtest/gtest.h>

#include "DemoFleetServer.h"

// A reader counts only if its library is the vpcd driver and its device name ends in a usable
// port. The port may be hexadecimal, as 0x8C7B for 35963, or decimal. 70000 is above the highest
// port 65535, and 12ab is refused as a whole instead of being read as 12.
TEST(VpcdConfiguration, ReadsThePortAndNameOfAVpcdReaderOnly)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool found;
        int port;
        const char* name;
    } cases[] = {
        {"the distribution's file", "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME   /dev/null:0x8C7B\n"
                                    "LIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID    0x8C7B\n",
         true, 35963, "Virtual PCD"},
        {"decimal port", "FRIENDLYNAME \"Test PCD\"\nDEVICENAME /dev/null:40000\nLIBPATH /x/libifdvpcd.so\n", true,
         40000, "Test PCD"},
        {"commented out", "#FRIENDLYNAME \"Virtual PCD\"\n#DEVICENAME /dev/null:0x8C7B\n#LIBPATH /x/libifdvpcd.so\n",
         false, 0, ""},
        {"another driver", "FRIENDLYNAME \"GemPCTwin serial\"\nDEVICENAME /dev/ttyS0:1\nLIBPATH /x/libccidtwin.so\n",
         false, 0, ""},
        {"no port", "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null\nLIBPATH /x/libifdvpcd.so\n", false, 0, ""},
        {"port out of range", "FRIENDLYNAME \"V\"\nDEVICENAME /dev/null:70000\nLIBPATH /x/libifdvpcd.so\n", false, 0,
         ""},
        {"port with junk", "FRIENDLYNAME \"V\"\nDEVICENAME /dev/null:12ab\nLIBPATH /x/libifdvpcd.so\n", false, 0, ""},
    };
    for (const Case& c : cases)
    {
        // For a refused text the port must still be 0 and the name empty afterwards. The cases
        // with a bad port do have a friendly name, so a name handed out before the port was
        // checked would fail here.
        int port = 0;
        std::string name;
        EXPECT_EQ(demo::ReadVpcdConfiguration(c.text, port, name), c.found) << c.what;
        EXPECT_EQ(port, c.port) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
    }
}
