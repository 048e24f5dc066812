#pragma once
// The AudioToolbox types the audio stand-ins share: status codes, the stream description, packet
// descriptions and time stamps, laid out field by field as the platform has them (the player
// and the host's callback share these records by address).

#include <cstdint>

namespace at {

using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using SInt8 = std::int8_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = bool;

inline constexpr OSStatus noErr = 0;

// A four-character code as the platform writes them: 'dfmt' is fourCharCode("dfmt").
constexpr UInt32 fourCharCode(const char (&code)[5]) {
    return (static_cast<UInt32>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<UInt32>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<UInt32>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<UInt32>(static_cast<unsigned char>(code[3]));
}

// The data format of a stream: 40 bytes.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;        // frames per second
    UInt32 mFormatID;           // kAudioFormatLinearPCM, ...
    UInt32 mFormatFlags;        // kAudioFormatFlagIsFloat, ...
    UInt32 mBytesPerPacket;     // 0 for variable packets
    UInt32 mFramesPerPacket;    // 0 when packets hold varying numbers of frames
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

inline constexpr UInt32 kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr UInt32 kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;

// Where one packet lies in a buffer of variable packets: 16 bytes.
struct AudioStreamPacketDescription {
    SInt64 mStartOffset;             // bytes from the start of the buffer
    UInt32 mVariableFramesInPacket;  // 0 when the format has a fixed number of frames per packet
    UInt32 mDataByteSize;
};
static_assert(sizeof(AudioStreamPacketDescription) == 16);

// A moment on a device's timeline; only the fields whose flag is set are valid.
struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
};
inline constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;

// Status codes answered by the stand-ins (the platform's own values).
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudioFileUnspecifiedError = static_cast<OSStatus>(fourCharCode("wht?"));
inline constexpr OSStatus kAudioFileUnsupportedFileTypeError = static_cast<OSStatus>(fourCharCode("typ?"));
inline constexpr OSStatus kAudioFileUnsupportedDataFormatError = static_cast<OSStatus>(fourCharCode("fmt?"));
inline constexpr OSStatus kAudioFileUnsupportedPropertyError = static_cast<OSStatus>(fourCharCode("pty?"));
inline constexpr OSStatus kAudioFileBadPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioFilePermissionsError = static_cast<OSStatus>(fourCharCode("prm?"));
inline constexpr OSStatus kAudioFileInvalidFileError = static_cast<OSStatus>(fourCharCode("dta?"));
inline constexpr OSStatus kAudioFileInvalidPacketOffsetError = static_cast<OSStatus>(fourCharCode("pck?"));
inline constexpr OSStatus kAudioFileNotOpenError = -38;
inline constexpr OSStatus kAudioFileEndOfFileError = -39;
inline constexpr OSStatus kAudioFileFileNotFoundError = -43;
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = static_cast<OSStatus>(fourCharCode("fmt?"));
inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
inline constexpr OSStatus kAudioQueueErr_BufferEmpty = -66686;
inline constexpr OSStatus kAudioQueueErr_InvalidParameter = -66682;
inline constexpr OSStatus kAudioQueueErr_CannotStart = -66681;
inline constexpr OSStatus kAudioQueueErr_BufferInQueue = -66679;
inline constexpr OSStatus kAudioQueueErr_InvalidRunState = -66678;

}  // namespace at
