/*
 * Checks AudioImport from outside, with real files that ffmpeg and sox encode and with small files
 * built byte by byte. The usual path is: generate a signal, write it as a float WAV, encode it,
 * open the result through the registered formats, then compare format name, rate, channels, length
 * and samples with the signal. Compressed CAF files get extra tests, because AAC in CAF is read
 * through a temporary MP4 in a decode folder that has to end up empty. The tests share one piece
 * of state, the platform decoder set through static calls: open() and headerOf() install FFmpeg's,
 * and the last test takes it away for its own duration.
 */
#include "analysis/AudioImport.h"
#include "analysis/ffmpeg/FfmpegAudioFormat.h"
#include "tests/analysis/Fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace fixtures;
using rev::AudioImport;

namespace
{
// One quantisation step at 16 and at 24 bits on a full scale of -1 to 1. The lossless rows below
// use it as their tolerance, so a sample may be off by one step (about 0.00003 at 16 bits).
constexpr double lsb16 = 1.0 / 32768.0, lsb24 = 1.0 / 8388608.0;

struct Source
{
    int channels;
    double rate;
    int frames;
};
// 66150 frames at 44.1 kHz last 1.5 s, and the 60000 of mono48 at 48 kHz last 1.25 s. The table
// rows hold pointers to these two, so they have to live as long as the table.
const Source stereo44 { 2, 44100.0, 66150 };
const Source mono48 { 1, 48000.0, 60000 };

struct FileCase
{
    const char* name;
    const Source* source;
    const char* tool;                 // "ffmpeg" or "sox"
    std::vector<std::string> options; // between input and output
    const char* madeAs;               // the name the tool writes (its extension picks the container)
    const char* openedAs;             // the name the file is opened under (a wrong extension, or none)
    const char* formatName;           // the reader that must open it
    // Zero demands the exact length. Only the MP3 rows (2500) and the ADTS row (2048) allow a
    // difference.
    int lengthSlack;                  // frames the length may differ from the source's
    int maxLag;                       // 0: sample-exact codec
    double maxError;                  // largest sample difference allowed
    // Largest root-mean-square difference allowed. The lossy rows set it ten times tighter than
    // maxError (0.005 against 0.05), so a single bad peak may pass where a mismatch over the whole
    // file does not.
    double rmsError;
};

const std::vector<std::string> noOptions;
// The length test compares the names "a.aac" and "a.caf" literally, so a row that writes one of
// these containers under another name loses its special treatment. The CAF float rows allow no
// error at all: the source is already float, and widening it to 64 bits and back changes nothing.
const std::vector<FileCase> fileCases = {
    { "wav 16-bit", &stereo44, "ffmpeg", { "-c:a", "pcm_s16le" }, "a.wav", "a.wav", "WAV file", 0, 0, lsb16, lsb16 },
    { "aiff 16-bit", &stereo44, "sox", { "-b", "16" }, "a.aiff", "a.aiff", "AIFF file", 0, 0, lsb16, lsb16 },
    { "flac 24-bit", &stereo44, "sox", { "-b", "24" }, "a.flac", "a.flac", "FLAC file", 0, 0, lsb24, lsb24 },
    { "flac mono 48k", &mono48, "ffmpeg", { "-c:a", "flac", "-sample_fmt", "s16" }, "a.flac", "a.flac", "FLAC file", 0, 0, lsb16, lsb16 },
    { "ogg vorbis", &stereo44, "ffmpeg", { "-c:a", "libvorbis", "-q:a", "6" }, "a.ogg", "a.ogg", "Ogg-Vorbis file", 0, 2500, 0.05, 0.005 },
    { "mp3", &stereo44, "ffmpeg", { "-c:a", "libmp3lame", "-b:a", "192k" }, "a.mp3", "a.mp3", "MP3 file", 2500, 2500, 0.05, 0.005 },
    { "m4a aac", &stereo44, "ffmpeg", { "-c:a", "aac", "-b:a", "192k" }, "a.m4a", "a.m4a", "MPEG-4 audio file", 0, 2500, 0.05, 0.005 },
    { "m4a aac mono 48k", &mono48, "ffmpeg", { "-c:a", "aac", "-b:a", "128k" }, "a.m4a", "a.m4a", "MPEG-4 audio file", 0, 2500, 0.05, 0.005 },
    { "mp4 aac", &stereo44, "ffmpeg", { "-c:a", "aac", "-b:a", "192k" }, "a.mp4", "a.mp4", "MPEG-4 audio file", 0, 2500, 0.05, 0.005 },
    { "adts aac", &stereo44, "ffmpeg", { "-c:a", "aac", "-b:a", "192k" }, "a.aac", "a.aac", "MPEG-4 audio file", 2048, 2500, 0.05, 0.005 },
    { "m4a alac 16-bit", &stereo44, "ffmpeg", { "-c:a", "alac", "-sample_fmt", "s16p" }, "a.m4a", "a.m4a", "MPEG-4 audio file", 0, 0, lsb16, lsb16 },
    { "m4a alac 24-bit", &stereo44, "ffmpeg", { "-c:a", "alac", "-sample_fmt", "s32p" }, "a.m4a", "a.m4a", "MPEG-4 audio file", 0, 0, lsb24, lsb24 },
    { "caf pcm 16-bit big-endian", &stereo44, "ffmpeg", { "-c:a", "pcm_s16be" }, "a.caf", "a.caf", "CAF file", 0, 0, lsb16, lsb16 },
    { "caf pcm 16-bit little-endian", &stereo44, "ffmpeg", { "-c:a", "pcm_s16le" }, "a.caf", "a.caf", "CAF file", 0, 0, lsb16, lsb16 },
    { "caf pcm 24-bit little-endian", &stereo44, "ffmpeg", { "-c:a", "pcm_s24le" }, "a.caf", "a.caf", "CAF file", 0, 0, lsb24, lsb24 },
    { "caf pcm 24-bit big-endian", &stereo44, "ffmpeg", { "-c:a", "pcm_s24be" }, "a.caf", "a.caf", "CAF file", 0, 0, lsb24, lsb24 },
    { "caf pcm 8-bit", &stereo44, "ffmpeg", { "-c:a", "pcm_s8" }, "a.caf", "a.caf", "CAF file", 0, 0, 1.0 / 128, 1.0 / 128 },
    { "caf float 32-bit big-endian", &stereo44, "ffmpeg", { "-c:a", "pcm_f32be" }, "a.caf", "a.caf", "CAF file", 0, 0, 0.0, 0.0 },
    { "caf float 64-bit little-endian", &stereo44, "ffmpeg", { "-c:a", "pcm_f64le" }, "a.caf", "a.caf", "CAF file", 0, 0, 0.0, 0.0 },
    { "caf pcm mono 48k", &mono48, "ffmpeg", { "-c:a", "pcm_s16be" }, "a.caf", "a.caf", "CAF file", 0, 0, lsb16, lsb16 },
    { "caf pcm by sox", &stereo44, "sox", { "-b", "16" }, "a.caf", "a.caf", "CAF file", 0, 0, lsb16, lsb16 },
    { "caf alac 16-bit", &stereo44, "ffmpeg", { "-c:a", "alac", "-sample_fmt", "s16p" }, "a.caf", "a.caf", "MPEG-4 audio file", 0, 0, lsb16, lsb16 },
    { "caf alac 24-bit mono 48k", &mono48, "ffmpeg", { "-c:a", "alac", "-sample_fmt", "s32p" }, "a.caf", "a.caf", "MPEG-4 audio file", 0, 0, lsb24, lsb24 },
    // Wrong or missing extensions: the first bytes decide.
    { "flac named .dat", &stereo44, "sox", { "-b", "16" }, "a.flac", "a.dat", "FLAC file", 0, 0, lsb16, lsb16 },
    { "flac without extension", &stereo44, "sox", { "-b", "16" }, "a.flac", "a", "FLAC file", 0, 0, lsb16, lsb16 },
    { "wav named .aiff", &stereo44, "ffmpeg", { "-c:a", "pcm_s16le" }, "a.wav", "a.aiff", "WAV file", 0, 0, lsb16, lsb16 },
    { "ogg named .flac", &stereo44, "ffmpeg", { "-c:a", "libvorbis" }, "a.ogg", "a.flac", "Ogg-Vorbis file", 0, 2500, 0.05, 0.005 },
    { "m4a aac named .wav", &stereo44, "ffmpeg", { "-c:a", "aac", "-b:a", "192k" }, "a.m4a", "a.wav", "MPEG-4 audio file", 0, 2500, 0.05, 0.005 },
    { "mp3 named .m4a", &stereo44, "ffmpeg", { "-c:a", "libmp3lame", "-b:a", "192k" }, "a.mp3", "a.m4a", "MP3 file", 2500, 2500, 0.05, 0.005 },
    { "caf pcm named .wav", &stereo44, "ffmpeg", { "-c:a", "pcm_s16be" }, "a.caf", "a.wav", "CAF file", 0, 0, lsb16, lsb16 },
    { "caf alac named .m4a", &stereo44, "ffmpeg", { "-c:a", "alac", "-sample_fmt", "s16p" }, "a.caf", "a.m4a", "MPEG-4 audio file", 0, 0, lsb16, lsb16 },
};

/** The audio import as the standalone sets it up, with FFmpeg's decoder; the plug-ins' set-up has
    none (ImportWithoutAPlatformDecoder below). */
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    // The decoder comes first, so that it is in place both when the formats are registered and
    // when the file is opened.
    rev::FfmpegAudioFormat::install();
    // The manager is destroyed on return while the reader lives on, so a reader must not depend on
    // the manager that opened it.
    juce::AudioFormatManager formats;
    AudioImport::registerFormats (formats);
    return AudioImport::openReader (formats, file);
}

/** The headers as the same set-up reads them. */
std::optional<AudioImport::Header> headerOf (const juce::File& file)
{
    rev::FfmpegAudioFormat::install();
    juce::AudioFormatManager formats;
    AudioImport::registerFormats (formats);
    return AudioImport::readHeader (formats, file);
}
} // namespace

// Takes each row through the whole path. An ASSERT returns from the test function, so a failed
// tool or a missing reader also skips the rows after it, while a failed EXPECT lets them run.
TEST (AudioImport, EverySupportedFormatOpensWithItsLengthRateChannelsAndSamples)
{
    ScratchFolder scratch;
    for (const auto& c : fileCases)
    {
        SCOPED_TRACE (c.name);
        const auto& source = *c.source;
        const auto signal = testSignal (source.channels, source.frames, source.rate);
        const auto input = scratch.file ("source.wav");
        // Written as float so that the source itself adds no rounding, and what compare() measures
        // comes from the codec and the reader.
        writeFloatWav (input, signal, source.rate);

        const auto made = scratch.file (c.madeAs);
        // The rows share one folder and reuse names such as a.caf. Removing an old file first
        // means a tool that writes nothing can't pass with an earlier row's output.
        made.deleteFile();
        // For ffmpeg, -y overwrites without asking, which would otherwise wait for an answer. For
        // sox, -D turns off the dither it adds when it reduces the bit depth: that noise could
        // push samples beyond the one-step tolerance.
        std::vector<std::string> args;
        if (std::string (c.tool) == "ffmpeg")
            args = { "-v", "error", "-y", "-i", input.getFullPathName().toStdString() };
        else
            args = { "-D", input.getFullPathName().toStdString() };
        // Both tools apply options to the file named after them, so in this place they describe
        // the output and not the source.
        args.insert (args.end(), c.options.begin(), c.options.end());
        args.push_back (made.getFullPathName().toStdString());
        ASSERT_TRUE (run (c.tool, args));
        // The tool picks the container from the extension, so a misnamed file has to be made under
        // its proper name and renamed afterwards: "flac named .dat" is written as a.flac and
        // opened as a.dat.
        const auto opened = scratch.file (c.openedAs);
        if (opened != made)
        {
            ASSERT_TRUE (made.moveFileTo (opened));
        }

        auto reader = open (opened);
        ASSERT_NE (reader, nullptr);
        // Shows which reader took the file. For "wav named .aiff" it has to be the WAV reader,
        // whatever the extension says.
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (reader->numChannels, (unsigned) source.channels);
        EXPECT_EQ (reader->sampleRate, source.rate);
        EXPECT_NEAR ((double) reader->lengthInSamples, (double) source.frames, (double) c.lengthSlack);

        // The headers tell the same without a reader's work. An ADTS stream states no length, and the
        // packet table of a compressed CAF file may count its last packet (4096 ALAC frames) whole.
        const auto header = headerOf (opened);
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (header->channels, source.channels);
        EXPECT_EQ (header->sampleRate, source.rate);
        // Looks at madeAs and not openedAs, so the row "caf alac named .m4a" counts as well. The
        // 66150 frames need 17 ALAC packets, which counted whole give 17 * 4096 = 69632, or 3482
        // too many and within the 4096 allowed below.
        const bool compressedCaf = std::string (c.madeAs) == "a.caf" && std::string (c.formatName) == "MPEG-4 audio file";
        if (std::string (c.madeAs) == "a.aac")
            EXPECT_EQ (header->lengthFrames, -1);
        else
            EXPECT_NEAR ((double) header->lengthFrames, (double) source.frames, compressedCaf ? 4096.0 : (double) c.lengthSlack);

        const auto decoded = readAll (*reader);
        const auto match = compare (signal, decoded, c.maxLag);
        // The factor leaves room for rounding when a sample is off by exactly one step. Where
        // maxError is 0 it changes nothing, and the samples still have to be equal.
        EXPECT_LE (match.maxError, c.maxError * 1.0001) << "lag " << match.lag;
        EXPECT_LE (match.rmsError, c.rmsError) << "lag " << match.lag;
        // With a lossless codec a shift of even one frame is an error.
        if (c.maxLag == 0)
        {
            EXPECT_EQ (match.lag, 0);
        }

        // The reader may still hold the file open, so it goes before the file does.
        reader.reset();
        opened.deleteFile();
    }
}

// Tries every byte sequence twice, once from memory and once from a file. An empty extension
// stands for content that no rule recognises.
TEST (AudioImport, ContentSignaturesFollowTheFirstMatchingRule)
{
    struct Case { const char* name; Bytes bytes; const char* extension; };
    // Takes the literal as an array, so zeros inside it survive: "RIFF\0\0\0\0WAV" gives 11 bytes,
    // where a plain char pointer would stop after 4. The subtracted 1 drops the terminating zero,
    // and pad appends further zeros.
    auto text = [] (const auto& literal, size_t pad = 0) {
        Bytes b (literal, literal + std::size (literal) - 1);
        b.resize (b.size() + pad, 0);
        return b;
    };
    // Several rows sit right at the edge of a rule. 0xE0 (1110 0000) has the three top bits that
    // complete an MPEG frame sync, while 0xDF (1101 1111) lacks the third. The ftyp literals are
    // split in two because "\x20f" would be read as one longer hex escape.
    const Case cases[] = {
        { "riff wave", text ("RIFF\1\0\0\0WAVE"), ".wav" },
        { "rf64 wave", text ("RF64\0\0\0\0WAVEds64"), ".wav" },
        { "bw64 wave", text ("BW64\0\0\0\0WAVE"), ".wav" },
        { "riff without wave", text ("RIFF\0\0\0\0AVI "), "" },
        { "riff cut at 11 bytes", text ("RIFF\0\0\0\0WAV"), "" },
        { "aiff", text ("FORM\0\0\0\0AIFF"), ".aiff" },
        { "aifc", text ("FORM\0\0\0\0AIFC"), ".aiff" },
        { "flac", text ("fLaC"), ".flac" },
        { "ogg", text ("OggS", 20), ".ogg" },
        { "id3 alone", text ("ID3"), ".mp3" },
        { "frame sync 0xFF 0xFB", { 0xFF, 0xFB }, ".mp3" },
        { "frame sync 0xFF 0xE0", { 0xFF, 0xE0 }, ".mp3" },
        { "no sync 0xFF 0xDF", { 0xFF, 0xDF }, "" },
        { "one byte 0xFF", { 0xFF }, "" },
        { "mp4 ftyp", text ("\0\0\0\x20" "ftypM4A "), ".m4a" },
        { "ftyp cut at 7 bytes", text ("\0\0\0\x20" "fty"), "" },
        { "caff any version", text ("caff\0\2\0\0"), ".caf" },
        { "empty", {}, "" },
        { "text", text ("hello, world, this is text"), "" },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The empty row may pass a null pointer here, together with a size of 0.
        EXPECT_EQ (AudioImport::extensionFromBytes (c.bytes.data(), c.bytes.size()), juce::String (c.extension));
        // A name without an extension, so the answer can come from the content alone.
        const auto file = scratch.file ("probe");
        writeBytes (file, c.bytes);
        EXPECT_EQ (AudioImport::extensionFromContent (file), juce::String (c.extension));
    }
    EXPECT_EQ (AudioImport::extensionFromContent (scratch.file ("missing")), "");
}

// Each file is meant to fail for a reason of its own and is otherwise as plausible as possible, so
// that an early check doesn't hide the one under test. Apart from the AAC file, the headers must
// be refused as well.
TEST (AudioImport, FilesNothingCanReadGiveNoReader)
{
    ScratchFolder scratch;
    // Ordinary 16-bit stereo, 400 bytes at 4 per frame, so the file version alone stands in the
    // way. The signature test accepts "caff" with any version, which leaves the refusal to a later
    // step.
    Caf version2 (2);
    version2.chunk ("desc", Caf::desc (44100, "lpcm", 0, 4, 1, 2, 16)).chunk ("data", Caf::data (Bytes (400, 1)));
    Caf alaw;
    alaw.chunk ("desc", Caf::desc (8000, "alaw", 0, 1, 1, 1, 8)).chunk ("data", Caf::data (Bytes (800, 0xD5)));
    // The same description as above but for the bit depth: 12 bits in the same 4-byte stereo
    // frame.
    Caf pcm12bit;
    pcm12bit.chunk ("desc", Caf::desc (44100, "lpcm", 0, 4, 1, 2, 12)).chunk ("data", Caf::data (Bytes (400, 1)));
    // A packet size of 0 in the description leaves the sizes to the packet table, which lists one
    // packet of 1024 frames and 4 bytes, just what the data chunk holds. Only the chunk with the
    // decoder's configuration is absent.
    Caf aacWithoutCookie;
    aacWithoutCookie.chunk ("desc", Caf::desc (44100, "aac ", 0, 0, 1024, 2, 0))
        .chunk ("pakt", Caf::pakt (1, 1024, 0, 0, { 4 }))
        .chunk ("data", Caf::data ({ 1, 2, 3, 4 }));

    // A COMM chunk claiming a million 16-bit frames at 44.1 kHz and a chunk that only looks like the
    // sound data ("\0SND"): nothing says where the frames start.
    const Bytes aiffWithoutSoundData {
        'F', 'O', 'R', 'M', 0, 0, 0, 46, 'A', 'I', 'F', 'F',
        'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 1, 0, 0x0F, 0x42, 0x40, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0,
        0, 'S', 'N', 'D', 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8,
    };

    // Frames wider than the framework's WAV and AIFF readers take in one step (5760 bytes): 32768
    // channels of 16 bits, and one channel of 65535-bit samples. Reading them never ended.
    const Bytes wavWithWideFrames {
        'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 0, 0x80, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0,
        'd', 'a', 't', 'a', 0, 0, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8,
    };
    // The sample size is the 0xFF, 0xFF in the COMM chunk. Rounded up to whole bytes, 65535 bits
    // make a frame of 8192 bytes, well over the 5760.
    const Bytes aiffWithWideSamples {
        'F', 'O', 'R', 'M', 0, 0, 0, 54, 'A', 'I', 'F', 'F',
        'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 1, 0, 0, 0, 4, 0xFF, 0xFF, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0,
        'S', 'S', 'N', 'D', 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
    };

    // WAVE_FORMAT_EXTENSIBLE with 129 channels of 8 bits, no channel named by the mask: the
    // framework's reader numbered the channels past the end of its channel enumeration.
    Bytes wavWithUnnameableChannels {
        'R', 'I', 'F', 'F', 0x3E, 0x01, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 129, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 129, 0, 8, 0,
        22, 0, 8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71,
        'd', 'a', 't', 'a', 2, 1, 0, 0,
    };
    // Two frames of 129 one-byte samples make the 258 bytes that the data chunk announces (2, 1,
    // 0, 0 is 0x0102). 0x80 is the middle of the unsigned 8-bit range, hence silence.
    wavWithUnnameableChannels.resize (wavWithUnnameableChannels.size() + 258, 0x80);

    // The name is also the file name, so the extension often points to a reader that then has to
    // refuse the content, as with text.wav.
    const std::pair<const char*, Bytes> cases[] = {
        { "empty.wav", {} },
        { "unnameable-channels.wav", wavWithUnnameableChannels },
        { "wide-frames.wav", wavWithWideFrames },
        { "wide-samples.aiff", aiffWithWideSamples },
        { "without-sound-data.aiff", aiffWithoutSoundData },
        { "text.wav", Bytes (100, 'x') },
        { "caff8.caf", Bytes { 'c', 'a', 'f', 'f', 0, 2, 0, 0 } },
        { "version2.caf", version2.bytes },
        { "alaw.caf", alaw.bytes },
        { "pcm12.caf", pcm12bit.bytes },
        { "aac-without-cookie.caf", aacWithoutCookie.bytes },
        { "ftyp-only.m4a", Bytes { 0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0 } },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = scratch.file (name);
        writeBytes (file, bytes);
        EXPECT_EQ (open (file), nullptr);
        // Its headers are whole; only the rewrite finds no codec configuration.
        if (std::string (name) != "aac-without-cookie.caf")
            EXPECT_FALSE (headerOf (file).has_value());
    }
    EXPECT_EQ (open (scratch.file ("missing.wav")), nullptr);
    EXPECT_EQ (open (scratch.file ("")), nullptr);
    EXPECT_FALSE (headerOf (scratch.file ("missing.wav")).has_value());
    // The refused AAC file left nothing behind.
    EXPECT_TRUE (scratch.decodeFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
}

// Damages copies of one good file. The undamaged file is opened first, which shows that a refusal
// further down comes from the damage and not from the encoding.
TEST (AudioImport, Mp4WithADamagedMovieBoxGivesNoReader)
{
    ScratchFolder scratch;
    const auto input = scratch.file ("source.wav");
    writeFloatWav (input, testSignal (2, 22050, 44100), 44100);
    const auto good = scratch.file ("good.m4a");
    ASSERT_TRUE (run ("ffmpeg", { "-v", "error", "-y", "-i", input.getFullPathName().toStdString(), "-c:a", "aac",
                                  good.getFullPathName().toStdString() }));
    ASSERT_NE (open (good), nullptr);
    const auto bytes = readBytes (good);
    // The offset of the box type's first letter; the box's length field lies in the four bytes
    // before it.
    const auto moov = std::string (bytes.begin(), bytes.end()).find ("moov");
    ASSERT_NE (moov, std::string::npos);

    struct Damage { const char* name; std::function<void (Bytes&)> apply; };
    // moov + 3 is the last letter of the type, so the box becomes "moox" and its length still
    // fits. The cut keeps only 40 bytes from the type onwards, fewer than the box claims. The last
    // one leaves the movie box in place but makes its first "trak" unknown.
    const Damage damages[] = {
        { "renamed", [&] (Bytes& b) { b[moov + 3] = 'x'; } },
        { "cut short", [&] (Bytes& b) { b.resize (moov + 40); } },
        { "track renamed", [&] (Bytes& b) { b[std::string (b.begin(), b.end()).find ("trak", moov) + 3] = 'x'; } },
    };
    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        // A fresh copy each time, so the damages don't add up.
        auto damaged = bytes;
        damage.apply (damaged);
        const auto file = scratch.file ("damaged.m4a");
        writeBytes (file, damaged);
        EXPECT_EQ (open (file), nullptr);
    }
}

namespace
{
/** An AAC CAF made from ffmpeg's ADTS output, which ffmpeg can't write as CAF itself. */
struct AacCafFixture
{
    juce::AudioBuffer<float> signal;
    AacPackets aac;

    // Leaves source.wav in the scratch folder. Two tests open it later, so its name and its 52000
    // frames matter beyond this constructor.
    AacCafFixture (const ScratchFolder& scratch, int channels, double rate)
        : signal (testSignal (channels, 52000, rate))
    {
        const auto input = scratch.file ("source.wav");
        writeFloatWav (input, signal, rate);
        const auto adts = scratch.file ("source.aac");
        run ("ffmpeg", { "-v", "error", "-y", "-i", input.getFullPathName().toStdString(), "-c:a", "aac", "-b:a", "160k",
                         adts.getFullPathName().toStdString() });
        // Keeps the bare AAC packets together with the decoder configuration, the two things
        // aacCaf() needs to build a CAF file.
        aac = readAdts (adts);
    }
};
} // namespace

TEST (AudioImport, AacCafIsReadThroughATemporaryMp4ThatLeavesNothingBehind)
{
    ScratchFolder scratch;
    for (const auto& [channels, rate] : { std::pair { 2, 44100.0 }, std::pair { 1, 48000.0 } })
    {
        SCOPED_TRACE (channels);
        AacCafFixture fixture (scratch, channels, rate);
        ASSERT_FALSE (fixture.aac.packets.empty());
        // The same configuration in the three wrappings a CAF file may carry it in. Each has to
        // lead to the same decoded audio.
        const std::pair<const char*, Bytes> cookies[] = {
            { "bare config", fixture.aac.audioSpecificConfig },
            { "es descriptor", esDescriptorCookie (fixture.aac.audioSpecificConfig) },
            { "es descriptor with optional fields", esDescriptorCookie (fixture.aac.audioSpecificConfig, 0xE0) },
        };
        for (const auto& [name, cookie] : cookies)
        {
            SCOPED_TRACE (name);
            const auto file = scratch.file ("song.caf");
            writeBytes (file, aacCaf (fixture.aac, cookie));

            auto reader = open (file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->getFormatName(), "MPEG-4 audio file");
            EXPECT_EQ (reader->numChannels, (unsigned) channels);
            EXPECT_EQ (reader->sampleRate, rate);
            // The packets are copied as they are, priming frames and all.
            EXPECT_EQ (reader->lengthInSamples, (juce::int64) fixture.aac.packets.size() * 1024);
            // Checked while the reader is still open: the decode file has already lost its name,
            // and the reading below works on the unlinked file.
            EXPECT_TRUE (scratch.decodeFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty());

            const auto match = compare (fixture.signal, readAll (*reader), 2500);
            // The lag is exactly one AAC packet, the encoder's priming, which stays in because the
            // packets are copied unchanged. 2500 is only the limit given to the comparison.
            EXPECT_EQ (match.lag, 1024);
            EXPECT_LE (match.rmsError, 0.01);
        }
    }
}

// The headers of an AAC CAF file come from its packet table: nothing is written for them, so they
// read even while the decode folder is a link. The reader, which needs its decode file there, says
// where and why it could not write it.
TEST (AudioImport, AacCafHeadersNeedNoDecodeFileAndAReaderThatCannotWriteOneSaysWhy)
{
    ScratchFolder scratch;
    AacCafFixture fixture (scratch, 2, 44100);
    const auto file = scratch.file ("song.caf");
    writeBytes (file, aacCaf (fixture.aac, fixture.aac.audioSpecificConfig));
    const auto usersFolder = scratch.file ("users");
    ASSERT_TRUE (usersFolder.createDirectory().wasOk());
    // Only the parent is created, so the link can take the place where the decode folder would be.
    ASSERT_TRUE (scratch.decodeFolder().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (usersFolder.createSymbolicLink (scratch.decodeFolder(), true));

    const auto header = headerOf (file);
    ASSERT_TRUE (header.has_value());
    EXPECT_EQ (header->sampleRate, 44100.0);
    EXPECT_EQ (header->channels, 2);
    // One packet fewer than the reader reports in the test above. With 52 packets, for example,
    // the headers say 52224 frames and the reader 53248.
    EXPECT_EQ (header->lengthFrames, (std::int64_t) (fixture.aac.packets.size() - 1) * 1024); // the packet table's valid frames

    // Calls openReader() itself, because open() has no way to pass the path rule and receive the
    // error. The decoder it relies on was installed by headerOf() above.
    juce::AudioFormatManager formats;
    AudioImport::registerFormats (formats);
    AudioImport::Unwritable unwritable;
    EXPECT_EQ (AudioImport::openReader (formats, file, rev::platform::ownpaths::importedSong.rule, &unwritable), nullptr);
    EXPECT_EQ (unwritable.file, scratch.decodeFolder());
    EXPECT_TRUE (unwritable.error == ELOOP || unwritable.error == ENOTDIR) << unwritable.error; // as the kernel refuses the link
    // The link was not followed: its target holds no file or folder at any depth.
    EXPECT_TRUE (usersFolder.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());

    // A file whose reader needs no decode file says nothing of one.
    const auto wav = scratch.file ("source.wav");
    // A fresh object, so that an error of 0 can't be confused with the failure recorded above.
    AudioImport::Unwritable untouched;
    EXPECT_NE (AudioImport::openReader (formats, wav, rev::platform::ownpaths::importedSong.rule, &untouched), nullptr);
    EXPECT_EQ (untouched.error, 0);
}

TEST (AudioImport, DecodeFilesOlderThanADayAreRemovedOnTheNextAacCaf)
{
    ScratchFolder scratch;
    AacCafFixture fixture (scratch, 2, 44100);
    // Asking for the folder also creates it, as the stat below shows.
    const auto folder = AudioImport::temporaryFolder();
    EXPECT_EQ (folder, scratch.decodeFolder());
    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for anyone else.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    const auto now = juce::Time::getCurrentTime();
    auto hoursAgo = [now] (double hours) { return now - juce::RelativeTime::hours (hours); };
    struct Leftover { const char* name; juce::Time modified; bool kept; };
    // 25 hours and 1 hour lie on either side of the one-day limit. The "crashed" name has no run
    // of hex digits and must go all the same, while the last file is just as old as the first and
    // stays because its name isn't a decode file's.
    const Leftover leftovers[] = {
        { "sonavel-decode-0123456789abcdef0123456789abcdef.m4a", hoursAgo (48), false },
        { "sonavel-decode-crashed.m4a", hoursAgo (25), false },
        { "sonavel-decode-fedcba9876543210fedcba9876543210.m4a", hoursAgo (1), true },
        { "someone-else.m4a", hoursAgo (48), true },
    };
    for (const auto& leftover : leftovers)
    {
        const auto file = folder.getChildFile (leftover.name);
        file.replaceWithText ("x");
        // The time is set after the text, since writing would move it back to now.
        file.setLastModificationTime (leftover.modified);
    }

    const auto caf = scratch.file ("song.caf");
    writeBytes (caf, aacCaf (fixture.aac, fixture.aac.audioSpecificConfig));
    // Opening the CAF file is what triggers the clean-up; the reader itself is dropped at once.
    EXPECT_NE (open (caf), nullptr);
    for (const auto& leftover : leftovers)
    {
        SCOPED_TRACE (leftover.name);
        EXPECT_EQ (folder.getChildFile (leftover.name).existsAsFile(), leftover.kept);
    }
}

TEST (AudioImport, ReaderKeepsReadingAfterItsDecodeFileIsGone)
{
    ScratchFolder scratch;
    AacCafFixture fixture (scratch, 2, 44100);
    const auto caf = scratch.file ("song.caf");
    writeBytes (caf, aacCaf (fixture.aac, fixture.aac.audioSpecificConfig));
    auto reader = open (caf);
    ASSERT_NE (reader, nullptr);
    const auto first = readAll (*reader);
    // With the CAF file gone too, the second pass has nothing left to reopen by name.
    caf.deleteFile();
    // A second pass starts the decoder again from the open (already unlinked) file.
    const auto second = readAll (*reader);
    ASSERT_EQ (first.getNumSamples(), second.getNumSamples());
    // Compared bit for bit and without a tolerance, as the same packets through the same decoder
    // have to give the same samples.
    for (int c = 0; c < first.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (first.getReadPointer (c), second.getReadPointer (c), sizeof (float) * (size_t) first.getNumSamples()), 0);
}

namespace
{
/** The plug-ins' audio import: no platform decoder, for as long as the object lives. */
struct WithoutPlatformDecoder
{
    WithoutPlatformDecoder() { AudioImport::setPlatformDecoder (nullptr); }
    // Runs even if an ASSERT leaves the test early, so the tests after it find a decoder. It
    // installs FFmpeg's in any case and doesn't bring back whatever was set before.
    ~WithoutPlatformDecoder() { rev::FfmpegAudioFormat::install(); }
};

// Lists the names in the manager's own order, so the comparison below checks the order as well as
// the set.
juce::StringArray formatNames (juce::AudioFormatManager& formats)
{
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add (formats.getKnownFormat (i)->getFormatName());
    return names;
}
} // namespace

// A plug-in reads the impulse responses a user loads (WAV, AIFF, FLAC) without FFmpeg in the
// host's process: MP4 audio and compressed CAF files are refused without a decode file, and
// everything else reads as before.
TEST (ImportWithoutAPlatformDecoder, Mp4AndCompressedCafGiveNoReaderAndWriteNothing)
{
    ScratchFolder scratch;
    AacCafFixture fixture (scratch, 2, 44100);
    const auto source = scratch.file ("source.wav");
    const auto m4a = scratch.file ("a.m4a");
    ASSERT_TRUE (run ("ffmpeg", { "-v", "error", "-y", "-i", source.getFullPathName().toStdString(), "-c:a", "aac",
                                  m4a.getFullPathName().toStdString() }));
    const auto aacInCaf = scratch.file ("song.caf");
    writeBytes (aacInCaf, aacCaf (fixture.aac, fixture.aac.audioSpecificConfig));
    const auto pcmInCaf = scratch.file ("pcm.caf");
    ASSERT_TRUE (run ("ffmpeg", { "-v", "error", "-y", "-i", source.getFullPathName().toStdString(), "-c:a", "pcm_s16be",
                                  pcmInCaf.getFullPathName().toStdString() }));

    // Comes after the files are made and before the formats are registered. From here on the test
    // must not use open() or headerOf(), which would install FFmpeg's decoder again.
    const WithoutPlatformDecoder plugInSetUp;
    juce::AudioFormatManager formats;
    AudioImport::registerFormats (formats);
    // "CAF file" is not in this list, yet pcm.caf opens below, so reading PCM from CAF doesn't
    // depend on a registered format.
    EXPECT_EQ (formatNames (formats).joinIntoString ("|"), "WAV file|AIFF file|FLAC file|Ogg-Vorbis file|MP3 file");

    EXPECT_EQ (AudioImport::openReader (formats, m4a), nullptr);
    EXPECT_EQ (AudioImport::openReader (formats, aacInCaf), nullptr);
    EXPECT_FALSE (AudioImport::readHeader (formats, m4a).has_value());
    EXPECT_FALSE (AudioImport::readHeader (formats, aacInCaf).has_value());
    // The refusals must come before a decode file is written, not after one is cleaned up by luck;
    // the folder is empty either way they are counted.
    EXPECT_TRUE (scratch.decodeFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
    for (const auto& file : { source, pcmInCaf })
    {
        SCOPED_TRACE (file.getFileName());
        const auto reader = AudioImport::openReader (formats, file);
        ASSERT_NE (reader, nullptr);
        // The length of the fixture's signal, which both files carry uncompressed.
        EXPECT_EQ (reader->lengthInSamples, 52000);
    }
}
