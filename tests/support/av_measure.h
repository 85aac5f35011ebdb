#pragma once
// Picture against sound in a clip made by MakeMarkedClip: every whole second
// of the source shows a white flash and sounds a 1 kHz beep, and every
// picture carries its source frame number. Decoded with ffmpeg, as a player
// would show the file.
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
    int frames = 0;       // pictures decoded
    int leadFrames = 0;   // pictures before the first that came from the source
    int firstCode = -1;   // the source frame number the first picture shows
    double firstTime = 0; // when the first picture shows, in seconds
    double frameRate = 0; // of the video stream
    double audioSeconds = 0;

    double Median() const;
    double Worst() const; // the offset farthest from 0
    std::string Summary() const;
};

AvMeasure MeasureAv(const std::string& file);

} // namespace testing_support
