#pragma once
// AudioToolbox's audio file services, on libsndfile: any file libsndfile reads (WAV, AIFF,
// FLAC, Ogg, MP3, ...), opened for reading only.
//
// Every file reads as interleaved 32-bit floats (integer formats scaled to -1..1) in packets of
// one frame: linear PCM, float, packed, bytes per packet = bytes per frame = 4 x channels, at
// the file's own rate. Reading from a packet index seeks only when the index is not where the
// last read ended, so a file read front to back is streamed block by block.
// Threads: one file from one thread at a time; different files on different threads are free.

#include <string>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/CoreFoundation.h"

namespace at {

struct OpaqueAudioFileID;
using AudioFileID = OpaqueAudioFileID*;
using AudioFileTypeID = UInt32;
using AudioFilePropertyID = UInt32;
using AudioFilePermissions = SInt8;

inline constexpr AudioFilePermissions kAudioFileReadPermission = 1;
inline constexpr AudioFilePermissions kAudioFileWritePermission = 2;
inline constexpr AudioFilePermissions kAudioFileReadWritePermission = 3;

// The file's AudioStreamBasicDescription (40 bytes).
inline constexpr AudioFilePropertyID kAudioFilePropertyDataFormat = fourCharCode("dfmt");
// The largest packet in the file, in bytes (UInt32, 4 bytes).
inline constexpr AudioFilePropertyID kAudioFilePropertyPacketSizeUpperBound = fourCharCode("pkub");
// The number of packets in the file (UInt64, 8 bytes); the last may hold fewer frames.
inline constexpr AudioFilePropertyID kAudioFilePropertyAudioDataPacketCount = fourCharCode("pcnt");

// Opens the file at url for reading (permission kAudioFileReadPermission; typeHint is ignored).
// On success *outAudioFile is the open file, closed with AudioFileClose, and the answer is noErr.
// Otherwise *outAudioFile is null and the answer says why: kAudioFileFileNotFoundError (no such
// file), kAudioFilePermissionsError (not readable, or another permission asked for),
// kAudioFileUnsupportedFileTypeError (no audio file libsndfile knows), kAudioFileInvalidFileError
// (malformed, or without a rate or channels), kAudioFileUnsupportedDataFormatError,
// kAudioFileUnspecifiedError; kAudio_ParamError for a null url or outAudioFile.
OSStatus AudioFileOpenURL(cf::CFURLRef url, AudioFilePermissions permissions, AudioFileTypeID typeHint,
                          AudioFileID* outAudioFile);

// Copies a property into outData. *ioDataSize must be the property's size (above); it is set to
// the size written. kAudioFileBadPropertySizeError for another size,
// kAudioFileUnsupportedPropertyError for another property, kAudioFileNotOpenError for null.
OSStatus AudioFileGetProperty(AudioFileID audioFile, AudioFilePropertyID propertyID, UInt32* ioDataSize,
                              void* outData);

// Reads up to *ioNumPackets packets from packet inStartingPacket into outBuffer, never more
// whole packets than *ioNumBytes (the buffer's capacity) holds. On return *ioNumPackets and
// *ioNumBytes are what was read: 0 of each at or past the end of the file (still noErr). When
// outPacketDescriptions is not null it receives one description per packet read (it must have
// room for the packets asked for). kAudioFileInvalidPacketOffsetError for a negative start,
// kAudioFileInvalidFileError when the file cannot be read further. useCache is ignored.
OSStatus AudioFileReadPacketData(AudioFileID audioFile, Boolean useCache, UInt32* ioNumBytes,
                                 AudioStreamPacketDescription* outPacketDescriptions, SInt64 inStartingPacket,
                                 UInt32* ioNumPackets, void* outBuffer);

// Closes the file; null answers kAudioFileNotOpenError.
OSStatus AudioFileClose(AudioFileID audioFile);

// The reason of the last failed AudioFile call on this thread, in words (libsndfile's or the
// system's: "No such file or directory"); empty when none failed yet. Not a platform call: the
// host's messages name the reason, not only the code.
std::string AudioFileLastErrorMessage();

}  // namespace at
