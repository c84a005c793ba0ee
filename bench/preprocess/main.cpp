// Times the frame preprocessing with every binarisation method on synthetic
// device frames: printed text on unevenly lit paper with sensor noise.
// Usage: bench_preprocess [iterations]

#include "imaging/Preprocessor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Odd, so that medianMs finds one true middle sample: with 1001 runs it is index 500 of the sorted
// times.
constexpr int kDefaultIterations = 1001;
constexpr int kWarmUpIterations = 20;
// The loop index in run goes straight to onSetBinAlgo, so the order of the names below has to
// follow the numbers the preprocessor uses.
constexpr int kMethods = 5;
const char* const kMethodNames[kMethods] = {"invert only", "Otsu", "Otsu + frame", "box mean", "adaptive mean"};

// Paper around grey 200, darker towards the corners, print around grey 50,
// softened by the optics and overlaid with noise.
ByteImage makeFrame(int width, int height, const std::vector<const char*>& lines, double scale)
{
    cv::Mat paper(height, width, CV_32FC1);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    // Squared distance from the centre to a corner. Dividing by it scales the falloff to 0..1, so
    // the paper goes from 212 in the centre to 167 at pixel (0, 0).
    const double reach = cx * cx + cy * cy;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            paper.at<float>(y, x) = float(212.0 - 45.0 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / reach);

    cv::Mat ink(height, width, CV_32FC1, cv::Scalar(0));
    // One share more than there are lines keeps the last baseline inside the frame: two lines in
    // 96 rows give a height of 32 and baselines at 42 and 74.
    const int lineHeight = height / int(lines.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const cv::Point origin(6, lineHeight * int(i + 1) + lineHeight / 3);
        cv::putText(ink, lines[i], origin, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(1), 2, cv::LINE_AA);
    }
    cv::GaussianBlur(ink, ink, cv::Size(3, 3), 0.8);

    cv::Mat noise(height, width, CV_32FC1);
    // The fixed seed gives each run of the program the same noise, so that timings compare like
    // with like.
    cv::RNG rng(20241215);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);

    // Ink is a coverage from 0 to 1 that blends paper into print: half coverage on paper of 200
    // gives 125 before the noise.
    cv::Mat grey = paper.mul(1 - ink) + 50 * ink + noise;
    cv::Mat bytes;
    grey.convertTo(bytes, CV_8UC1); // saturates to 0..255
    return ByteImage(bytes, true);
}

// Takes a copy because it sorts. The list must not be empty; main keeps the iteration count at 1
// or more for that reason.
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void run(const char* label, const ByteImage& frame, int iterations)
{
    for (int method = 0; method < kMethods; ++method) {
        // A new object for each method, so that no state carries over from the one timed before.
        Preprocessor pre;
        pre.onSetBinAlgo(uchar(method));
        std::vector<double> samples;
        samples.reserve(size_t(iterations));
        for (int i = 0; i < kWarmUpIterations + iterations; ++i) {
            ByteImage work = frame;
            // Forces the copy here, before the clock starts; otherwise the first write to shared
            // pixels could add it to the measured time.
            work.data.detach(); // the pipeline hands over a frame of its own
            const auto start = std::chrono::steady_clock::now();
            pre.preprocess(work);
            const auto end = std::chrono::steady_clock::now();
            if (i >= kWarmUpIterations)
                samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        const double ms = medianMs(samples);
        std::printf("%-9s  %d %-14s  %9.4f ms/frame  %10.0f frames/s\n", label, method, kMethodNames[method], ms,
                    ms > 0 ? 1000.0 / ms : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number makes atoi return 0, which is raised to 1.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultIterations;
    const ByteImage strip = makeFrame(320, 96, {"0100003949753>", "120000000000234478943216+ 010001628>"}, 0.55);
    const ByteImage square = makeFrame(480, 480,
                                       {"Zahlteil / Section paiement", "Konto / Compte / Conto",
                                        "CH44 3199 9123 0008 8901 2", "Zahlbar durch", "Max Muster", "Musterstrasse 1",
                                        "8000 Zuerich", "Betrag CHF 1 949.75", "Referenz 21 00000 00003 13947"},
                                       0.6);
    std::printf("median of %d runs, one frame each\n", iterations);
    run("320x96", strip, iterations);
    run("480x480", square, iterations);
    return 0;
}
