#pragma once
// Base of every device message: a payload buffer of up to 255 bytes with a
// write position and a read position, and the scale constants of the box's
// vehicle data.
#include <string>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    static const int BUFFER_SIZE = 255;

    CMessage();
    CMessage(const CMessage& other);
    CMessage& operator=(const CMessage& other);
    virtual ~CMessage();

    // Type text for logs.
    virtual std::string GetType();
    // Parses received payload bytes; true when they belong to this class.
    virtual bool Feed(unsigned char* data, int length);

    bool AddByte(unsigned char value);
    bool AddBytes(const unsigned char* data, int count);
    bool AddHexFromString(std::string text);

    bool ReadNextByte(unsigned char& out);
    bool HasNextByte();
    // Points out into the buffer at the read position; valid while the message lives.
    bool ReadRemainingBytes(unsigned char*& out, int& count);
    void ResetReadIndex();
    // A copy of the payload allocated with new[] (the caller frees it with
    // delete[]), or a null pointer when the message is empty.
    void GetBinaryData(unsigned char*& out, int& count);

    // The prefix length when the data start with the prefix, -1 when they
    // differ, 0 when the data are shorter than the prefix.
    static int CheckPrefix(std::string prefix, const unsigned char* data, int length);

protected:
    void SetByteOnIndex(unsigned char value, unsigned int index);
    unsigned int GetCurrentIndex();

    unsigned char mBuffer[BUFFER_SIZE];
    int mLength;
    int mReadIndex;

    static const double _FACTOR_FMS_TIMER;
    static const double _FACTOR_FMS_6_TIMER;

    static const double _FACTOR_FMS1_ODOMETER;
    static const double _FACTOR_FMS1_FUEL;
    static const double _FACTOR_FMS1_ENGINE_HOURS;
    static const double _FACTOR_FMS1_ACTUAL_SPEED;
    static const double _FACTOR_FMS1_ENGINE_ACTUAL_ENGINE_SPEED;
    static const double _FACTOR_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE;
    static const double _FACTOR_FMS1_ACCELERATOR_PEDAL_POSITION;
    static const double _FACTOR_FMS1_FUEL_LEVEL;
    static const double _FACTOR_FMS1_ENGINE_TEMPERATURE;
    static const double _FACTOR_FMS1_TURBO_PRESSURE;
    static const double _FACTOR_FMS1_AXLE_WEIGHT_0;
    static const double _FACTOR_FMS1_AXLE_WEIGHT_1;
    static const double _FACTOR_FMS1_AXLE_WEIGHT_2;
    static const double _FACTOR_FMS1_AXLE_WEIGHT_3;
    static const double _FACTOR_FMS1_SERVICE_DISTANCE;
    static const double _OFFSET_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE;
    static const double _OFFSET_FMS1_ENGINE_TEMPERATURE;

    static const double _FACTOR_FMS2_YEAR;
    static const double _FACTOR_FMS2_MONTH;
    static const double _FACTOR_FMS2_DAY;
    static const double _FACTOR_FMS2_HOUR;
    static const double _FACTOR_FMS2_MINUTES;
    static const double _FACTOR_FMS2_SECONDS;
    static const double _FACTOR_FMS2_LOCAL_MINUTES;
    static const double _FACTOR_FMS2_LOCAL_HOURS;
    static const double _OFFSET_FMS2_LOCAL_MINUTES;
    static const double _OFFSET_FMS2_LOCAL_HOURS;

    static const double _FACTOR_FMS3_TACHO_VEHICLE_SPEED;
    static const double _FACTOR_FMS3_ODOMETER;
    static const double _FACTOR_FMS3_TOTAL_FUEL;

    static const double _FACTOR_FMS4_FUEL_USED_DURING_IDLE;
    static const double _FACTOR_FMS4_FUEL_USED_DURING_PTO;

    static const double _FACTOR_FMS7_COSTING_DISTANCE;
    static const double _FACTOR_FMS7_GREENZONE_DISTANCE;
    static const double _FACTOR_FMS7_CRUISE_DISTANCE;

    static const double _FACTOR_FMS12_WEIGHT_TRAILER_AXLE;
};
