#pragma once
// Picture against sound in a clip made by MakeMarkedClip: every whole second
// of the source shows a white flash and sounds a 1 kHz beep, and every
// picture carries its source frame number. The beep of second s lasts
// 40 + 20 * (s mod 7) ms, so that sound from another second is told from the
// picture's own, which beeps alike a second apart would hide. Decoded with
// ffmpeg, as a player would show the file.
#include <string>
#include <vector>

namespace testing_support {

struct MarkedClip {
    std::string videoArgs = "-c:v libx264 -preset veryfast";
    std::string audioArgs = "-c:a aac -b:a 128k";
    std::string fps = "25"; // a rational such as 30000/1001 is taken too
    int sampleRate = 44100;
    double seconds = 6;
    std::string extraArgs; // container options, before the file name
    // A noise under the beeps, as a film's sound never falls silent: then
    // every packet of the coded sound holds as much as the average bit rate
    // the file's header names.
    double noiseFloor = 0;
};

// Makes `path` with ffmpeg; throws when it cannot.
void MakeMarkedClip(const std::string& path, const MarkedClip& clip);

struct AvMeasure {
    // Per whole second: the flash's time minus the beep's, in seconds; a
    // positive value is a late picture.
    std::vector<double> offsets;
    // With each offset: how many seconds of the source the beep heard there
    // lies after the flash's second (-3 to 3, as its length tells it modulo
    // 7); 0 where the sound is the picture's own, or where the beep lies at
    // the sound's start or end, which may cut it. kUnreadable where its
    // length codes no second.
    std::vector<int> soundAhead;
    static constexpr int kUnreadable = 99;
    int frames = 0;       // pictures decoded
    int leadFrames = 0;   // pictures before the first that came from the source
    int firstCode = -1;   // the source frame number the first picture shows
    double firstTime = 0; // when the first picture shows, in seconds
    double frameRate = 0; // of the video stream
    double audioSeconds = 0;

    double Median() const;
    double Worst() const;       // the offset farthest from 0
    int ForeignSeconds() const; // seconds whose sound is not their own
    std::string Summary() const;
};

// `sourceFps` is the clip's rate as made (MarkedClip::fps), by which a
// picture's frame number tells its second.
AvMeasure MeasureAv(const std::string& file, const std::string& sourceFps);

} // namespace testing_support
