#include "compose/copy_placement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "compose/harmony.h"
#include "compose/note_queue.h"
#include "library/errors.h"
#include "library/helpers.h"

namespace compose {
namespace {

// Budget units per step of copied passage: the budget counts quarter steps.
constexpr std::int64_t quarters_per_step = 4;
// What a failed attempt costs, in quarter steps.
constexpr std::int64_t failed_attempt_cost = 1;
// The shortest passage a copy hands on, in steps.
constexpr std::int64_t min_copy_span = 2;
// The fewest block offsets on either side a target search looks at.
constexpr std::int64_t min_target_offsets = 3;
// trimToArray keeps runs of 1 to this many tracks.
constexpr int max_trimmed_tracks = 5;
// Extensions of one copy length before copying gives up. With any extension
// probability a song can use this many in a row never happen; one a hair
// below 1 would keep drawing for hours.
constexpr int max_extensions = 100000;

// What one attempt cost, and whether its copy ran out of room.
struct AttemptResult {
  std::int64_t cost = failed_attempt_cost;  // quarter steps
  bool collection_full = false;
};

// True when step `step` holds a note of instrument `inst`.
bool checkInstMatch(const SongState& state, int step, int inst) {
  for (const auto& [track, note] : state.note_ar[static_cast<size_t>(step)])
    if (inst_of_track(track) == inst) return true;
  return false;
}

// One track drawn uniformly from all the lists, taken in instrument order.
int drawTrack(library::Random& rng, const std::vector<std::vector<int>>& tracks_by_inst) {
  int total = 0;
  for (const auto& tracks : tracks_by_inst) total += static_cast<int>(tracks.size());
  int k = rng.uniformInt(total);
  for (const auto& tracks : tracks_by_inst) {
    if (k < static_cast<int>(tracks.size())) return tracks[static_cast<size_t>(k)];
    k -= static_cast<int>(tracks.size());
  }
  return -1;  // not reached: k < total
}

// The head scoring of the note of `head_track` on `source_pos`.
HeadScoring headScoring(const Composer& composer, int source_pos, int head_track) {
  const song::SongValues& values = composer.values;
  const NoteRecord& head_note =
      composer.state.note_ar[static_cast<size_t>(source_pos)].find(head_track);
  HeadScoring head;
  head.inst = inst_of_track(head_track);
  head.frequency = head_note.frequency;
  head.duration = head_note.duration;
  head.asdr_params = composer.instruments[static_cast<size_t>(head.inst)].asdr_params;
  head.melody_bonus = head_note.volume * values.melody_factor;
  head.freq_threshold = calcFreqThreshold(composer, head.asdr_params, head_note.duration);
  head.sound_steps = scoredLength(std::ceil((head.asdr_params.rise + head_note.duration +
                                             values.end_allowance / head.asdr_params.end_decay) /
                                            values.shortest_note),
                                  values.song_steps);
  return head;
}

// The track of one note of instrument `inst` on `step`, drawn uniformly among
// them in increasing track order.
int drawTargetTrack(Composer& composer, int step, int inst) {
  std::vector<int> tracks;
  for (const auto& [track, note] : composer.state.note_ar[static_cast<size_t>(step)])
    if (inst_of_track(track) == inst) tracks.push_back(track);
  return tracks[static_cast<size_t>(composer.rng.uniformInt(static_cast<int>(tracks.size())))];
}

AttemptResult copyAttempt(Composer& composer) {
  const song::SongValues& values = composer.values;
  library::Random& rng = composer.rng;
  const SongState& state = composer.state;
  const AttemptResult failed;

  const CopyLength length = copyLength(values, rng);
  const int source_pos = getRandomNote(composer).position;
  if (checkLevel(values, source_pos) < length.copy_level ||
      source_pos + length.copy_span >= values.song_steps)
    return failed;
  const int copy_span = static_cast<int>(length.copy_span);

  // The tracks of every block start of the passage, each instrument's list
  // in the reverse of the order they were met.
  bool filled_top_notes = true;
  std::vector<std::vector<int>> tracks_by_inst(static_cast<size_t>(values.instrument_count));
  int head_track = -1;
  InstSwap swap;
  for (std::int64_t k = 0; k < length.blocks; ++k) {
    const std::int64_t block_start = source_pos + k * length.block_len;  // step
    if (block_start >= 0 && block_start + copy_span < values.song_steps) {
      const auto& notes = state.note_ar[static_cast<size_t>(block_start)];
      if (notes.empty()) filled_top_notes = false;
      for (const auto& [track, note] : notes) {
        auto& tracks = tracks_by_inst[static_cast<size_t>(inst_of_track(track))];
        tracks.insert(tracks.begin(), track);
      }
    }
    if (k == 0) {
      // The head is one of the notes on the passage's first step.
      head_track = drawTrack(rng, tracks_by_inst);
      swap = chooseSwap(values, rng, length.copy_level, tracks_by_inst);
    }
  }
  if (!filled_top_notes) return failed;

  const HeadScoring head = headScoring(composer, source_pos, head_track);
  const int target_inst = swap.getInstOut(head.inst);
  const std::vector<TargetCandidate> candidates =
      targetCandidates(composer, source_pos, length, target_inst, head);
  if (candidates.empty()) return failed;
  const TargetCandidate target = candidates[static_cast<size_t>(
      nearIndex(rng.uniformFloat(), static_cast<int>(candidates.size())))];
  const int head_target = target.existing_target
                              ? drawTargetTrack(composer, target.step, target_inst)
                              : head_track;

  std::vector<std::vector<int>> trimmed;
  trimmed.reserve(tracks_by_inst.size());
  for (const auto& tracks : tracks_by_inst) trimmed.push_back(trimToArray(rng, tracks));
  // The head always takes part.
  auto& head_tracks = trimmed[static_cast<size_t>(head.inst)];
  if (std::find(head_tracks.begin(), head_tracks.end(), head_track) == head_tracks.end())
    head_tracks.front() = head_track;

  const std::vector<TrackPair> pairs = makePairArray(trimmed, swap, head_track, head_target);
  const CopyOutcome outcome = copyNotes(composer, source_pos, target.step, copy_span, pairs);
  return AttemptResult{quarters_per_step * copy_span, outcome.collection_full};
}

}  // namespace

RandomNote getRandomNote(Composer& composer) {
  SongState& state = composer.state;
  for (;;) {
    if (state.total_note_count == 0) throw NoNoteToDraw();
    const int index = composer.rng.uniformInt(state.total_note_count);
    const auto [position, track] = state.note_collection[static_cast<size_t>(index)];
    if (state.note_ar[static_cast<size_t>(position)].mem(track))
      return RandomNote{position, track, index};
    --state.total_note_count;
    state.note_collection[static_cast<size_t>(index)] =
        state.note_collection[static_cast<size_t>(state.total_note_count)];
  }
}

void findNoteCopy(Composer& composer, int amount, int cap) {
  std::int64_t len_to_copy = quarters_per_step * amount;  // quarter steps
  while (len_to_copy > 0 && composer.state.total_note_count < cap) {
    const AttemptResult attempt = copyAttempt(composer);
    if (attempt.collection_full) return;
    len_to_copy -= attempt.cost;
  }
}

CopyLength copyLength(const song::SongValues& values, library::Random& rng) {
  int n = 0;
  while (rng.uniformFloat() < values.extend_prob) {
    if (n == max_extensions)
      throw library::ConfigError("extend prob: a copied passage was extended " +
                                 std::to_string(max_extensions) + " times in a row (drawn " +
                                 library::soff(values.extend_prob) + ")");
    ++n;
  }
  return copyLengthOf(values, n);
}

CopyLength copyLengthOf(const song::SongValues& values, int extensions) {
  CopyLength length;
  length.copy_level = std::min(values.div_levels, extensions);
  length.blocks = std::max(1, extensions - values.div_levels + 1);
  length.block_len = library::intPower(values.time_div, length.copy_level);
  length.copy_span = std::max(min_copy_span, length.block_len * length.blocks);
  return length;
}

InstSwap chooseSwap(const song::SongValues& values, library::Random& rng, int copy_level,
                    const std::vector<std::vector<int>>& tracks_by_inst) {
  InstSwap swap;
  const double u = rng.uniformFloat();
  // With one instrument there is no one to trade with: no swap, no more draws.
  if (!(u < values.instrument_change_prob) || copy_level != values.div_levels ||
      values.instrument_count < 2)
    return swap;
  do {
    swap.swap1 = rng.uniformInt(values.instrument_count);
  } while (tracks_by_inst[static_cast<size_t>(swap.swap1)].empty());
  do {
    swap.swap2 = rng.uniformInt(values.instrument_count);
  } while (swap.swap2 == swap.swap1);
  return swap;
}

std::vector<TargetCandidate> targetCandidates(const Composer& composer, int source_pos,
                                              const CopyLength& length, int target_inst,
                                              const HeadScoring& head) {
  const song::SongValues& values = composer.values;
  const bool whole_measures = length.copy_level == values.div_levels;
  const std::int64_t offsets_per_side = std::max(min_target_offsets, length.copy_span);
  std::vector<TargetCandidate> candidates;
  // From the farthest offset in to the nearest; the nearest ends up first.
  for (std::int64_t i = 2 * offsets_per_side; i >= 1; --i) {
    const std::int64_t offset = i % 2 == 0 ? i / 2 : -(i + 1) / 2;  // blocks
    const std::int64_t target_start = source_pos + offset * length.block_len;  // step
    if (target_start < 0 || target_start + length.copy_span >= values.song_steps) continue;
    const int step = static_cast<int>(target_start);
    const bool existing_target = checkInstMatch(composer.state, step, target_inst);
    if (existing_target ||
        (whole_measures &&
         calcScore(composer, head.frequency, step, head.sound_steps, head.duration,
                   head.asdr_params, head.freq_threshold, head.melody_bonus, head.inst)
                 .net >= 0.0))
      candidates.push_back(TargetCandidate{step, existing_target});
  }
  std::reverse(candidates.begin(), candidates.end());
  return candidates;
}

int nearIndex(double uniform_draw, int count) {
  const double root = uniform_draw * std::sqrt(library::fofi(count));
  const int index = library::ioff(root * root);
  // A draw at the very top of [0, 1) can round the square up to `count`.
  return std::min(index, count - 1);
}

std::vector<int> trimToArray(library::Random& rng, std::span<const int> tracks) {
  const int k = 1 + rng.uniformInt(max_trimmed_tracks);
  const int size = static_cast<int>(tracks.size());
  if (size <= k) return std::vector<int>(tracks.begin(), tracks.end());
  const int start = rng.uniformInt(size - k);
  return std::vector<int>(tracks.begin() + start, tracks.begin() + start + k);
}

std::vector<TrackPair> makePairArray(const std::vector<std::vector<int>>& trimmed,
                                     const InstSwap& swap, int head_track, int head_target) {
  std::vector<TrackPair> pairs;
  size_t head_pos = 0;
  for (const auto& tracks : trimmed) {
    for (const int track : tracks) {
      const int inst = inst_of_track(track);
      // The same voice under the instrument that plays the copy.
      const int target = to_track(swap.getInstOut(inst), track - to_track(inst, 0));
      if (track == head_track) head_pos = pairs.size();
      pairs.push_back(TrackPair{track, target});
    }
  }
  if (pairs.empty())
    throw library::InvalidArgument("makePairArray: no track to copy");
  pairs[head_pos] = pairs[0];
  pairs[0] = TrackPair{head_track, head_target};
  return pairs;
}

}  // namespace compose
