#pragma once

#include <vector>

// One way frame k+1 may lie relative to frame k (pixel (u, v) of frame k+1
// shows what pixel (u + dx, v + dy) of frame k shows), with how badly the
// overlap disagrees: differing ink pixels per ink pixel of both parts, 0 for a
// perfect match, about 1 - ink share for unrelated print.
struct ShiftCandidate
{
    int dx = 0;
    int dy = 0;
    float mismatch = 1.0f;
};

// The candidates of one frame pair for one direction, best match first, and
// whether the pair says anything about the motion at all: over blank paper
// (or paper that is only sensor noise) every displacement matches equally.
struct PairCandidates
{
    std::vector<ShiftCandidate> candidates;
    bool informative = false;
};

// Whether a pair's candidates tell the motion apart: some ink in the overlap,
// and a best match clearly better than the others.
bool isInformative(const std::vector<ShiftCandidate>& candidates, double inkShare);

// The displacement of every pair along one sweep. A hand's speed changes
// smoothly and its direction does not flip, so among candidates that match
// about equally the one that keeps the motion smooth wins (one dynamic
// programme over the whole sweep: each candidate's mismatch plus the change
// of speed and of drift from the pair before). Pairs that say nothing (blank
// paper at either end, or a gap) are not guessed: they take the step
// interpolated from their informative neighbours, or the nearest one's at the
// ends, and no vertical step. Returns one entry per pair.
std::vector<ShiftCandidate> chooseSweepPath(const std::vector<PairCandidates>& pairs);
