#include "imaging/SweepPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Overlaps with less ink than this share of their pixels are blank paper.
constexpr double kMinInkShare = 0.0005;
// A best match worse than this is no match: unrelated print scores about
// 1 - ink share (0.8 and more), sensor noise binarised on blank paper 0.5.
constexpr double kMaxUsefulMismatch = 0.42;

// The costs of the path, in units: a mismatch this much above the pair's
// best, this change of the horizontal step from one pair to the next and this
// change of the vertical step each cost one unit. A hand changes its step by
// up to about a fifth from frame to frame; a glyph pitch is 15 px and more.
//
// In a run of equal glyphs a shift a pitch off lays each glyph over the next
// one and differs from the true shift only by what tells the copies apart
// (their edges and specks, the run's ends, print beside the line): a few
// thousandths where the frames show the paper alike. That is still what the
// overlap says, and it must outweigh a change of speed, or a step that
// differs from its neighbours by a pitch loses to a smoother one a pitch off
// and the line gains or loses a glyph. How much a difference says depends on
// how alike two views of the same paper are, and the pair's best mismatch is
// that noise floor. Frames cut from one picture differ only by their
// encoding (a floor of about 0.01): there a candidate a third worse than the
// best shows other paper, and it costs about two units, as much as a step a
// pitch longer than both its neighbours.
// Views taken anew differ by noise that each candidate meets differently, the
// more so the higher the floor, so the unit grows with the floor's square as
// well: under heavy noise (0.05 and more), where candidates a pitch apart
// match alike, the motion decides.
constexpr double kMismatchUnit = 0.0005;
constexpr double kMismatchUnitPerFloor = 0.1;
constexpr double kMismatchUnitPerFloorSquared = 3.0;
constexpr double kSpeedUnitPx = 24.0;
constexpr double kDriftUnitPx = 3.0;

double transitionCost(const ShiftCandidate& from, const ShiftCandidate& to, int gap)
{
    return std::abs(to.dx - from.dx) / (kSpeedUnitPx * gap) + std::abs(to.dy - from.dy) / (kDriftUnitPx * gap);
}

const ShiftCandidate& leastMismatch(const std::vector<ShiftCandidate>& candidates)
{
    return *std::min_element(candidates.begin(), candidates.end(),
                             [](const ShiftCandidate& a, const ShiftCandidate& b) { return a.mismatch < b.mismatch; });
}

} // namespace

bool isInformative(const std::vector<ShiftCandidate>& candidates, double inkShare)
{
    if (candidates.empty() || inkShare < kMinInkShare)
        return false;
    return leastMismatch(candidates).mismatch <= kMaxUsefulMismatch;
}

std::vector<ShiftCandidate> chooseSweepPath(const std::vector<PairCandidates>& pairs)
{
    const int n = int(pairs.size());
    std::vector<ShiftCandidate> path(n);
    std::vector<int> known;
    for (int k = 0; k < n; ++k) {
        if (pairs[k].informative && !pairs[k].candidates.empty())
            known.push_back(k);
    }
    if (known.empty()) {
        // Nothing to go by: every pair keeps its own best match.
        for (int k = 0; k < n; ++k) {
            if (!pairs[k].candidates.empty())
                path[k] = pairs[k].candidates.front();
        }
        return path;
    }

    // Viterbi over the informative pairs: cost[i][c] is the cheapest path that
    // ends in candidate c of the i-th informative pair.
    const int m = int(known.size());
    std::vector<std::vector<double>> cost(m);
    std::vector<std::vector<int>> from(m);
    for (int i = 0; i < m; ++i) {
        const std::vector<ShiftCandidate>& cs = pairs[known[i]].candidates;
        const float floor = leastMismatch(cs).mismatch;
        const double unit =
            kMismatchUnit + kMismatchUnitPerFloor * floor + kMismatchUnitPerFloorSquared * floor * floor;
        cost[i].assign(cs.size(), 0.0);
        from[i].assign(cs.size(), -1);
        for (size_t c = 0; c < cs.size(); ++c) {
            double best = 0.0;
            if (i > 0) {
                const std::vector<ShiftCandidate>& ps = pairs[known[i - 1]].candidates;
                const int gap = known[i] - known[i - 1];
                best = std::numeric_limits<double>::max();
                for (size_t p = 0; p < ps.size(); ++p) {
                    const double total = cost[i - 1][p] + transitionCost(ps[p], cs[c], gap);
                    if (total < best) {
                        best = total;
                        from[i][c] = int(p);
                    }
                }
            }
            cost[i][c] = best + (cs[c].mismatch - floor) / unit;
        }
    }
    int c = int(std::min_element(cost[m - 1].begin(), cost[m - 1].end()) - cost[m - 1].begin());
    for (int i = m - 1; i >= 0; --i) {
        path[known[i]] = pairs[known[i]].candidates[c];
        c = from[i][c];
    }

    // The pairs in between and at the ends move as their neighbours do.
    int previous = -1;
    size_t next = 0;
    for (int k = 0; k < n; ++k) {
        if (next < known.size() && known[next] == k) {
            previous = k;
            ++next;
            continue;
        }
        ShiftCandidate step;
        if (previous < 0) {
            step.dx = path[known.front()].dx;
        } else if (next >= known.size()) {
            step.dx = path[previous].dx;
        } else {
            const int after = known[next];
            const double t = double(k - previous) / double(after - previous);
            step.dx = int(std::lround(path[previous].dx + t * (path[after].dx - path[previous].dx)));
        }
        path[k] = step;
    }
    return path;
}
