/*
 * Opens sound files through libsndfile for reading and hands their samples out as packets of
 * interleaved 32-bit float, whatever the encoding on disk. Opening fixes the reported format and
 * the number of frames per packet; the property and read calls then do all their packet arithmetic
 * from that number and the file's channel count. Reads carry a running frame position in the
 * handle, so reading straight on needs no seek. Every refusal goes through one helper that leaves
 * a reason in a per-thread string. A handle is good from a successful open until it is closed.
 */
#include "platform/audio/AudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Internal.h"

// There is no destructor that closes the SNDFILE, so whoever drops a handle must call sf_close
// first, as AudioFileClose and the late refusal in AudioFileOpenURL do.
struct at::OpaqueAudioFileID {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    AudioStreamBasicDescription format{};
    UInt32 framesPerPacket = 1;  // as reported (the format edit may change it)
    bool variable = false;       // packets described one by one
    SInt64 position = 0;         // the frame the next read starts at without a seek
};

namespace at {

namespace {

// Kept per thread, so a failure elsewhere cannot replace the reason; it has to be fetched on the
// thread whose call failed. Success does not clear it, so it means something only after a failing
// status.
thread_local std::string lastError;

OSStatus fail(OSStatus status, std::string reason) {
    lastError = std::move(reason);
    return status;
}

// Sizes come from the channel count libsndfile reports, not from the reported format, so a format
// edit cannot change how many bytes a frame really takes. Stereo gives 4 * 2 = 8 bytes.
UInt32 bytesPerFrame(const OpaqueAudioFileID& f) { return 4u * static_cast<UInt32>(f.info.channels); }
UInt32 maxPacketBytes(const OpaqueAudioFileID& f) { return f.framesPerPacket * bytesPerFrame(f); }

}  // namespace

std::string AudioFileLastErrorMessage() { return lastError; }

OSStatus AudioFileOpenURL(cf::CFURLRef url, AudioFilePermissions permissions, AudioFileTypeID, AudioFileID* outAudioFile) {
    // Cleared before any check, so each failing path leaves the caller with a null handle.
    if (outAudioFile) *outAudioFile = nullptr;
    if (!url || !outAudioFile) return fail(kAudio_ParamError, "no file given");
    if (auto injected = detail::takeInjectedFailure("AudioFileOpenURL")) return fail(*injected, "failure injected");
    const std::string path = cf::CFURLFileSystemPath(url);
    if (permissions != kAudioFileReadPermission) return fail(kAudioFilePermissionsError, "only reading is supported");
    struct stat st {};
    // Asked before libsndfile is, because the errno here tells a missing file from one that cannot
    // be reached, and each gets its own status.
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        return fail(e == ENOENT || e == ENOTDIR ? kAudioFileFileNotFoundError : kAudioFilePermissionsError, std::strerror(e));
    }
    if (S_ISDIR(st.st_mode)) return fail(kAudioFileInvalidFileError, "is a folder, not an audio file");
    if (::access(path.c_str(), R_OK) != 0) return fail(kAudioFilePermissionsError, std::strerror(errno));

    auto file = std::make_unique<OpaqueAudioFileID>();
    file->file = sf_open(path.c_str(), SFM_READ, &file->info);
    if (!file->file) {
        // With no handle to ask, libsndfile keeps the reason of a failed open in its global state,
        // which a null argument reads.
        const int code = sf_error(nullptr);
        const std::string reason = sf_strerror(nullptr);
        switch (code) {
        case SF_ERR_UNRECOGNISED_FORMAT: return fail(kAudioFileUnsupportedFileTypeError, reason);
        case SF_ERR_MALFORMED_FILE: return fail(kAudioFileInvalidFileError, reason);
        case SF_ERR_UNSUPPORTED_ENCODING: return fail(kAudioFileUnsupportedDataFormatError, reason);
        default: return fail(kAudioFileUnspecifiedError, reason);
        }
    }
    if (file->info.samplerate <= 0 || file->info.channels <= 0) {
        sf_close(file->file);
        return fail(kAudioFileInvalidFileError, "no sample rate or no channels");
    }
    // Describes what sf_readf_float will deliver rather than what is stored: one frame per packet,
    // so a stereo file reports 8 bytes per frame and per packet.
    auto& f = file->format;
    f.mSampleRate = file->info.samplerate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mChannelsPerFrame = static_cast<UInt32>(file->info.channels);
    f.mBytesPerFrame = 4 * f.mChannelsPerFrame;
    f.mFramesPerPacket = 1;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mBitsPerChannel = 32;
    // Runs after the defaults are filled in and before framesPerPacket is taken from them, so an
    // edited packet size governs the later reads too.
    detail::editFormat(f);
    // The reader packs as many frames into a packet as the format says (one when it says none).
    file->framesPerPacket = std::max<UInt32>(1, f.mFramesPerPacket);
    file->variable = f.mBytesPerPacket == 0 || f.mFramesPerPacket == 0;
    *outAudioFile = file.release();
    ++detail::liveFiles;
    detail::trace("AudioFileOpenURL", *outAudioFile, 0, 0, 0);
    return noErr;
}

OSStatus AudioFileGetProperty(AudioFileID audioFile, AudioFilePropertyID propertyID, UInt32* ioDataSize, void* outData) {
    if (!audioFile) return fail(kAudioFileNotOpenError, "the file is not open");
    if (!ioDataSize || !outData) return fail(kAudio_ParamError, "nowhere to write the property");
    // Spells the property code out as its four characters, highest byte first, to match the names
    // given to failNext.
    const char name[5] = {static_cast<char>(propertyID >> 24), static_cast<char>(propertyID >> 16),
                          static_cast<char>(propertyID >> 8), static_cast<char>(propertyID), 0};
    if (auto injected = detail::takeInjectedFailure(std::string("AudioFileGetProperty:") + name))
        return fail(*injected, "failure injected");
    switch (propertyID) {
    case kAudioFilePropertyDataFormat:
        // The size must match exactly, here and in the other cases; a larger buffer is refused as
        // well.
        if (*ioDataSize != sizeof(AudioStreamBasicDescription)) return fail(kAudioFileBadPropertySizeError, "bad property size");
        std::memcpy(outData, &audioFile->format, sizeof(AudioStreamBasicDescription));
        return noErr;
    case kAudioFilePropertyPacketSizeUpperBound: {
        if (*ioDataSize != sizeof(UInt32)) return fail(kAudioFileBadPropertySizeError, "bad property size");
        const UInt32 bound = maxPacketBytes(*audioFile);
        std::memcpy(outData, &bound, sizeof bound);
        return noErr;
    }
    case kAudioFilePropertyAudioDataPacketCount: {
        if (*ioDataSize != sizeof(UInt64)) return fail(kAudioFileBadPropertySizeError, "bad property size");
        const auto frames = static_cast<UInt64>(std::max<sf_count_t>(0, audioFile->info.frames));
        // Rounds up so that a short last packet counts: 1000 frames at 512 per packet give (1000 +
        // 511) / 512 = 2.
        const UInt64 packets = (frames + audioFile->framesPerPacket - 1) / audioFile->framesPerPacket;
        std::memcpy(outData, &packets, sizeof packets);
        return noErr;
    }
    default: return fail(kAudioFileUnsupportedPropertyError, "unsupported property");
    }
}

OSStatus AudioFileReadPacketData(AudioFileID audioFile, Boolean, UInt32* ioNumBytes,
                                 AudioStreamPacketDescription* outPacketDescriptions, SInt64 inStartingPacket,
                                 UInt32* ioNumPackets, void* outBuffer) {
    if (!audioFile) return fail(kAudioFileNotOpenError, "the file is not open");
    if (!ioNumBytes || !ioNumPackets || !outBuffer) return fail(kAudio_ParamError, "nowhere to read into");
    if (inStartingPacket < 0) {
        *ioNumBytes = *ioNumPackets = 0;
        return fail(kAudioFileInvalidPacketOffsetError, "negative packet index");
    }
    OpaqueAudioFileID& f = *audioFile;
    const UInt32 fpp = f.framesPerPacket;
    // The byte room can lower the packets asked for. With stereo and 512 frames per packet a
    // packet takes 4096 bytes, so 10000 bytes hold 2 packets even when 10 are asked.
    const UInt32 packets = std::min(*ioNumPackets, *ioNumBytes / maxPacketBytes(f));
    const SInt64 frames = static_cast<SInt64>(packets) * fpp;
    // Compared by division first, because the multiplication could overflow; an index too large
    // becomes the highest frame number instead.
    const SInt64 startFrame = inStartingPacket > std::numeric_limits<SInt64>::max() / fpp
                                  ? std::numeric_limits<SInt64>::max()
                                  : inStartingPacket * static_cast<SInt64>(fpp);
    *ioNumBytes = *ioNumPackets = 0;
    // Reading on from where the last read ended needs no seek, and goes to the file's real end
    // whatever its header claimed; a seek goes no further than the header's length.
    const bool past = startFrame != f.position && startFrame >= f.info.frames;
    // Reading past the end is no error: the caller sees noErr with zero packets and zero bytes. A
    // buffer too small for one packet gets the same answer.
    if (packets == 0 || past) {
        detail::trace("AudioFileReadPacketData", audioFile, 0, inStartingPacket, 0);
        return noErr;
    }
    if (startFrame != f.position) {
        if (sf_seek(f.file, startFrame, SEEK_SET) < 0) return fail(kAudioFileInvalidFileError, sf_strerror(f.file));
        f.position = startFrame;
    }
    const sf_count_t got = sf_readf_float(f.file, static_cast<float*>(outBuffer), frames);
    // Zero frames alone means the end of the data; only together with a libsndfile error is it a
    // failure.
    if (got < 0 || (got == 0 && sf_error(f.file) != SF_ERR_NO_ERROR)) {
        // No start frame is negative, so this value never matches and the next read has to seek
        // instead of trusting an unknown position.
        f.position = -1;
        return fail(kAudioFileInvalidFileError, sf_strerror(f.file));
    }
    f.position += got;
    // A partly filled last packet counts as one. If 1000 frames arrive at 512 per packet, 2
    // packets are reported, while the byte count covers just the 1000 frames.
    const auto packetsRead = static_cast<UInt32>((got + fpp - 1) / fpp);
    *ioNumPackets = packetsRead;
    *ioNumBytes = static_cast<UInt32>(got) * bytesPerFrame(f);
    if (outPacketDescriptions) {
        // The last description is cut to what arrived. For those 1000 stereo frames, packet 1
        // starts at byte 4096 and holds 488 frames, 3904 bytes. The caller's array needs room for
        // as many packets as it asked for.
        for (UInt32 p = 0; p < packetsRead; ++p) {
            const SInt64 first = static_cast<SInt64>(p) * fpp;
            const SInt64 inPacket = std::min<SInt64>(fpp, got - first);
            outPacketDescriptions[p] = {first * bytesPerFrame(f), 0, static_cast<UInt32>(inPacket) * bytesPerFrame(f)};
        }
    }
    detail::trace("AudioFileReadPacketData", audioFile, 0, inStartingPacket, packetsRead);
    return noErr;
}

OSStatus AudioFileClose(AudioFileID audioFile) {
    if (!audioFile) return fail(kAudioFileNotOpenError, "the file is not open");
    sf_close(audioFile->file);
    // Traced before the delete, while the address still belongs to this file.
    detail::trace("AudioFileClose", audioFile, 0, 0, 0);
    delete audioFile;
    --detail::liveFiles;
    return noErr;
}

}  // namespace at
