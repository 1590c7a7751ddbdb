#include "compose/insertion.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "compose/note_queue.h"
#include "compose/sound_map.h"
#include "library/errors.h"
#include "library/helpers.h"

namespace compose {

bool compareScores(const InsertCandidate& a, const InsertCandidate& b) {
  const double x = a.result.harmony.ratio;
  const double y = b.result.harmony.ratio;
  if (std::isnan(x)) return !std::isnan(y);
  if (std::isnan(y)) return false;
  return x < y;
}

PreparedTarget prepareTarget(Composer& composer, const InsertionTarget& target) {
  const song::SongValues& values = composer.values;
  const song::InstrumentInfo& instrument = composer.instruments[static_cast<size_t>(target.inst)];
  const ParentNote& parent = target.parent;
  const int level = checkLevel(values, target.position);

  // A parent at least one span of this level long always divides; a shorter
  // one divides by chance, and only below the parent's own level.
  const double span = library::fofi(library::intPower(values.time_div, level)) *
                      values.shortest_note;  // seconds
  bool divide_note_len = parent.duration >= span;
  if (!divide_note_len) {
    const double u = composer.rng.uniformFloat();
    divide_note_len = u < instrument.subnote_info.div_prob && parent.level > level;
  }
  const double held = divide_note_len ? parent.duration / library::fofi(values.time_div)
                                      : parent.duration;
  const double new_duration = std::min(instrument.base_duration, held);  // seconds

  const auto [vol_lo, vol_hi] = instrument.subnote_info.subnote_vol_decay;
  const double vol_factor = composer.rng.randomFloatRange(vol_lo, vol_hi);
  double new_volume = parent.volume;
  if (parent.level > level)
    new_volume = parent.volume * vol_factor;
  else if (vol_factor * vol_factor > parent.volume)
    new_volume = parent.volume / vol_factor;

  const song::AsdrParams& asdr_params = instrument.asdr_params;
  const double sound_steps = std::ceil(
      (asdr_params.rise + new_duration + values.end_allowance / asdr_params.end_decay) /
      values.shortest_note);
  if (!library::fitsInt(sound_steps))
    throw library::ConfigError("shortest note (s): a note's sounding length of " +
                               library::soff(sound_steps) + " steps does not fit an int");
  const int sound_len = library::ioff(sound_steps);

  const SearchNote note{target.position, sound_len, new_duration, asdr_params,
                        instrument.min_note_freq, instrument.max_note_freq, parent.position,
                        target.inst};
  return PreparedTarget{note, OutParams{parent.track, target.position, asdr_params, new_volume}};
}

TargetResult runTarget(Composer& composer, const InsertionTarget& target) {
  const PreparedTarget prepared = prepareTarget(composer, target);
  const SearchNote& note = prepared.note;
  TargetResult result;
  result.harmony = findHarmony(composer, note.start_step, note.sound_steps, note.duration,
                               note.asdr_params, note.low_freq, note.high_freq, note.parent_step,
                               note.inst);
  result.out = prepared.out;
  return result;
}

namespace {

// True when the batch's searches may run on the pool: it has several
// threads and no test hook stands in for the scoring (a hook may draw).
bool searchesOnPool(const Composer& composer, size_t targets) {
  return composer.pool && composer.pool->threads() > 1 && targets > 1 &&
         !composer.scoring.calc_score && !composer.scoring.find_harmony;
}

// Works out every target of the batch into `candidates`, the searches on the
// pool's threads. The draws are made first, target by target, in the order
// runTarget makes them; the searches draw nothing and only read the song.
void runTargetsOnPool(Composer& composer, std::span<const InsertionTarget> targets,
                      std::vector<InsertCandidate>& candidates) {
  std::vector<PreparedTarget> prepared;
  std::vector<double> draws;
  prepared.reserve(targets.size());
  draws.reserve(targets.size());
  for (const InsertionTarget& target : targets) {
    prepared.push_back(prepareTarget(composer, target));
    checkSearchLength(prepared.back().note.sound_steps);
    draws.push_back(composer.rng.uniformFloat());
    // The harmony is filled in by the target's search below.
    candidates.push_back(InsertCandidate{target, TargetResult{HarmonyResult{}, prepared.back().out}});
  }
  // The longest notes, which have the most steps to search, are handed out
  // first, so that no thread is left with a long one when the others are done.
  std::vector<size_t> order(targets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&prepared](size_t a, size_t b) {
    return prepared[a].note.sound_steps > prepared[b].note.sound_steps;
  });
  library::WorkerPool& pool = *composer.pool;
  if (composer.helper_search.size() < static_cast<size_t>(pool.threads() - 1))
    composer.helper_search.resize(static_cast<size_t>(pool.threads() - 1));
  pool.run(static_cast<int>(targets.size()), [&](int job, int worker) {
    const size_t k = order[static_cast<size_t>(job)];
    SearchScratch& search =
        worker == 0 ? composer.search : composer.helper_search[static_cast<size_t>(worker - 1)];
    candidates[k].result.harmony = searchHarmony(composer, search, prepared[k].note, draws[k]);
  });
}

}  // namespace

void insertNote(Composer& composer, std::span<const InsertionTarget> targets) {
  const size_t n = targets.size();
  if (n == 0) return;
  std::vector<InsertCandidate> candidates;
  candidates.reserve(n);
  // Every target is worked out, in batch order, before any is added.
  if (searchesOnPool(composer, n)) {
    runTargetsOnPool(composer, targets, candidates);
  } else {
    for (const InsertionTarget& target : targets)
      candidates.push_back(InsertCandidate{target, runTarget(composer, target)});
  }
  std::stable_sort(candidates.begin(), candidates.end(), compareScores);

  const InsertCandidate& best = candidates.back();
  const HarmonyResult& h = best.result.harmony;
  const OutParams& out = best.result.out;
  if (h.net >= 0.0 &&
      countFreqNotes(composer.values, composer.state, out.position, h.frequency) <
          composer.values.dup_limit) {
    // A full collection refuses the note; the batch is still re-queued below.
    addNote(composer.values, composer.state, out.track, out.position, h.frequency, h.duration,
            out.asdr_params, out.new_volume);
  }

  // The worst is dropped and the best is not put back, tried or not.
  for (size_t k = 1; k + 1 < n; ++k) q_add(composer.state, candidates[k].target);
}

}  // namespace compose
