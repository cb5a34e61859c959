/*
 * Picks the announcer's phrases by comparing a car's state this tick with what was already said.
 * AudioCmn_AnnounceLap handles laps and, through Incidents, crashes and duels;
 * AudioCmn_AnnounceStart handles a two-car start and finish. Both keep their memory in gCars, one
 * record per car index, and in gRace, shared by the whole race, and AudioCmn_ResetAnnouncer must
 * clear both before a race. A chosen phrase passes through one of the queueing functions, which
 * check the announcer stretch, and both triggers end by servicing the speech queue.
 */
#include "audio/audioann.h"

#include <algorithm>
#include <cstdlib>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audioclc.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/speech.h"
#include "cars/cars.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/racerules.h"
#include "shell/replay.h"
#include "shell/sim.h"

namespace {

constexpr int kPhraseSlot = 7, kFirstNameSlot = 13, kNameSlots = 8;
constexpr uint32_t kAnnouncerFlags = 0x80 | 0x100 | 0x200 | 0x400 | 0x800;

// Shared by all cars, so a call made for one car can silence the same call for the others. The two
// timers follow the player's car alone.
struct RaceFlags {
  bool leadersCompared, lapSaid, fasterSaid, lastLap;
  int32_t wallTimer, spinTimer;
  bool startCall, stretchSaid;
};

AudioCmn_tAnnouncerCar gCars[kAnnouncerCars];
RaceFlags gRace{};

int Rand() { return AudioAmb_Random(); }
int Bank(int slot) { return gAudioBanks[slot].id; }

Cars_tCar* PlayerCar() {
  const int32_t own = GmeSetup_Get32(kRsOwnCar);
  return own >= 0 && own < gRaceCars.count ? gRaceCars.cars[own] : nullptr;
}

// An index outside 0..11 falls back to record 0, so such a car shares its memory with car 0. The
// car must not be null.
int Index(const Cars_tCar* car) {
  const int i = car->carIndex;
  return i >= 0 && i < kAnnouncerCars ? i : 0;
}

int Slice(const Cars_tCar* car) { return car->body.roadPos.slice; }
int Position(const Cars_tCar* car) {
  const int p = car->raceData.position;
  return p < 1 ? 9 : p;  // not ranked counts as not placed
}
int State(const Cars_tCar* car) { return car->raceData.finishState; }
bool Finished(const Cars_tCar* car) { return State(car) == kFinishDone; }

void Queue(int bank, int sample) {
  Speech_tRequest r{sample, 127, 64, 0, bank, 0, 0, 0};
  Speech_QueueAnnouncer(&r);
}

// The name's sample: the asked variant, or either at random in English.
void QueueName(Cars_tCar* car, int variant) {
  const int slot = kFirstNameSlot + Index(car);
  // Cars 8 and up have no name bank; nothing is queued for them and the phrase is spoken without a
  // name.
  if (Index(car) >= kNameSlots) return;
  Queue(Bank(slot), gLanguage == 0 ? Rand() % 2 : variant);
}

// Tested before the name is queued, so a name is not left standing alone when its phrase is absent
// from the bank.
bool PhraseReady(int phrase) {
  return AudioAmb_InAnnouncerZone() && gAudioHost->bankhassample(Bank(kPhraseSlot), phrase) == 1;
}

// The three words of the race set-up that gate the finish calls.
struct SetupWords {
  int32_t mode, flag, count;
  bool FinishMuted() const { return flag != 0 && mode == 1; }
};
SetupWords Words() {
  SetupWords w{};
  AudioClc_SetupWords(&w.mode, &w.flag, &w.count);
  return w;
}

// In the units of roadProgress. Zero laps count as one, so the length does not collapse to 0.
int32_t RaceLength() { return GmeSetup_Get32(kRsRaceSpan) * std::max<int32_t>(GmeSetup_Get32(kRsLaps), 1); }

bool AnnouncerOn() { return AudioCmn_AnnouncerWanted() != 0; }

Cars_tCar* CarAtPosition(int position) {
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i)
    if (Cars_tCar* c = gRaceCars.cars[i]; c && c->raceData.position == position) return c;
  return nullptr;
}

// Step 8 of the lap triggers: leaders, crash, event 0x100, traction, wrong way, wall and spin.
void Incidents(Cars_tCar* car, bool isPlayer) {
  AudioCmn_tAnnouncerCar& a = gCars[Index(car)];
  const float top = AudioClc_TopSpeedReference();
  const int32_t length = RaceLength();
  // The duel is judged once per race, past three quarters of the distance. leadersCompared is set
  // before the gap is looked at, so a gap of 7 to 25 uses up the chance in silence.
  if (gRace.lastLap && !gRace.leadersCompared && gRaceCars.count > 1 && car->roadProgress * 4 > length * 3) {
    const int position = Position(car);
    if (position == 1 || position == 2) {
      gRace.leadersCompared = true;
      Cars_tCar* leader = CarAtPosition(1);
      Cars_tCar* second = CarAtPosition(2);
      if (leader && second) {
        const int gap = leader->roadProgress - second->roadProgress;
        // A gap of 2 may give both phrase 80, on 49 draws in 100, and the pair call 112; a gap of
        // 5 can give phrase 80 alone.
        if (std::abs(gap) <= 6 && leader->roadProgress * 4 > length * 3) {
          if (Rand() % 100 < 49) AudioCmn_QueueAnnouncer(80);
          if (std::abs(gap) <= 3) AudioCmn_QueueAnnouncerPair(112, leader, second);
        } else if (gap >= 26 && leader->roadProgress * 2 > length) {
          AudioCmn_QueueAnnouncerName(81 + Rand() % 2, leader, 1);
        }
      }
    }
  }
  // crashSaid is cleared by the race reset and not by a new lap, so a car gets this call once per
  // race.
  if ((car->fxFlags & 0x80) && !a.crashSaid) {
    AudioCmn_QueueAnnouncerName(83, car, 1);
    a.crashSaid = 1;
    car->fxFlags &= ~0x80u;
  }
  if (car->fxFlags & 0x100) {
    // Spoken on the 65th counted tick: the count is then 64 and moves on to 65, where it stays, so
    // the call cannot repeat.
    if (a.count100 == 64) AudioCmn_QueueAnnouncerName(85, car, 1);
    if (a.count100 <= 64) ++a.count100;
  }
  // Unlike the other incident marks, stuckSaid is cleared again when the player's car changes lap.
  if (car->traction < 0.4f && !a.stuckSaid) {
    AudioCmn_QueueAnnouncerName(84, car, 1);
    a.stuckSaid = 1;
  }
  if ((car->fxFlags & 0x200) && car->speedValue < top / 10.0f && !a.wrongWaySaid) {
    AudioCmn_QueueAnnouncerName(86, car, 1);
    a.wrongWaySaid = 1;
    car->fxFlags &= ~0x200u;
  }
  if (isPlayer) {
    // Rises by one on a tick with the event and falls by one without it, not below 0, so brief
    // touches fade out. 31 ticks in a row pass the limit of 30.
    gRace.wallTimer = std::max(0, gRace.wallTimer + ((car->fxFlags & 0x400) ? 1 : -1));
    const bool spinning = (car->fxFlags & 0x800) && car->speedValue < top * 0.03f;
    gRace.spinTimer = std::max(0, gRace.spinTimer + (spinning ? 1 : -1));
    car->fxFlags &= ~(0x400u | 0x800u);
    if ((gRace.wallTimer > 30 || gRace.spinTimer > 100) && !a.spinSaid) {
      if (Rand() & 1)
        AudioCmn_QueueAnnouncerName(87, car, 1);
      else
        AudioCmn_QueueAnnouncerName(96, car, 0);
      a.spinSaid = 1;
      gRace.wallTimer = gRace.spinTimer = 0;
    }
  }
}

}  // namespace

const AudioCmn_tAnnouncerCar& AudioCmn_AnnouncerCar(int index) {
  return gCars[std::clamp(index, 0, kAnnouncerCars - 1)];
}

void AudioCmn_ResetAnnouncer() {
  for (auto& a : gCars) a = AudioCmn_tAnnouncerCar{};
  // The stamp starts at the car's start time, so the first lap is timed from there and not from
  // tick 0.
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i)
    if (const Cars_tCar* c = gRaceCars.cars[i]) gCars[Index(c)].lapStamp = c->raceData.startTime;
  gRace = RaceFlags{};
}

void AudioCmn_QueueAnnouncer(int sample) {
  if (!gAudio.on) return;
  // With the announcer off the phrase may come anywhere on the track; with it on, the car must be
  // in a stretch. The bank is not asked for the sample here, unlike in the named calls.
  if (AudioAmb_InAnnouncerZone() || !AnnouncerOn()) Queue(Bank(kPhraseSlot), sample);
}

void AudioCmn_QueueAnnouncerName(int phrase, Cars_tCar* car, int nameFirst) {
  if (!gAudio.on || !car || !PhraseReady(phrase)) return;
  if (nameFirst) {
    QueueName(car, 0);
    Queue(Bank(kPhraseSlot), phrase);
  } else {
    Queue(Bank(kPhraseSlot), phrase);
    QueueName(car, 1);
  }
}

void AudioCmn_QueueAnnouncerPair(int phrase, Cars_tCar* a, Cars_tCar* b) {
  if (!gAudio.on || !a || !b || !PhraseReady(phrase)) return;
  QueueName(a, 0);
  Queue(Bank(kPhraseSlot), phrase);
  QueueName(b, 1);
}

int AudioCmn_PositionSample(int position) {
  if (position == 1) return 32 + Rand() % 6;
  if (position == 2) return 48 + Rand() % 6;
  return 64 + Rand() % 9;
}

void AudioCmn_AnnounceLap(Cars_tCar* car) {
  if (!gAudio.on || !car) return;
  AudioCmn_tAnnouncerCar& a = gCars[Index(car)];
  Cars_tCar* player = PlayerCar();
  const bool isPlayer = car == player;
  const bool on = AnnouncerOn();
  const int32_t now = gRaceTicks;
  // Before the countdown time, flags and timers left by cars waiting at the line are wiped on each
  // call.
  if (now < AudioClc_CountdownTime(car)) {
    gRace.wallTimer = gRace.spinTimer = 0;
    gRace.lapSaid = gRace.fasterSaid = gRace.lastLap = false;
  }
  // Rivals speak only with the announcer on and more than 5 units of progress from the player,
  // which keeps their calls from crowding the player's own.
  const bool speak = !Speech_IsDJActive() && Replay_GetPlayState() == 0 &&
                     (isPlayer || (on && player && std::abs(car->roadProgress - player->roadProgress) > 5));
  const int lap = car->laps, laps = GmeSetup_Get32(kRsLaps);
  const bool lapChange = lap != a.lastLap;
  // The lap just completed took race time - stamp; the stamp then moves to this lap's start.
  const int32_t lapTime = now - a.lapStamp;
  // lapDuration is the time to beat. The first completed lap sets it at the end of this function,
  // so a faster lap is possible from lap 2 on.
  const bool faster = lapChange && lap > 1 && lapTime < a.lapDuration;
  if (lapChange && lap != 0 && lap < laps - 1) a.lapStamp = car->raceData.lapMark;
  const SetupWords w = Words();
  const bool finish = lapChange && lap == laps && !w.FinishMuted() && (w.count != 0 || w.mode == 1);
  const bool lastLap = lapChange && laps == lap + 1;

  if (!speak) {
    // Events of a car that may not speak are dropped, so they do not cause a late call once it
    // may.
    car->fxFlags &= ~kAnnouncerFlags;
  } else {
    bool skipRest = false;
    if (finish) {
      const int position = Position(car);
      if (!on || position >= 9) {
        AudioCmn_QueueAnnouncer(AudioCmn_PositionSample(position));
      } else if (position <= 2 || isPlayer || std::abs(car->roadProgress - (player ? player->roadProgress : 0)) >= 21) {
        const int r = Rand() % 100;
        // Each place owns four phrases from 44 + 4 * place: the first two follow the name, the
        // last two precede it. Place 1 gives 48 or 49 after the name and 50 or 51 before it; place
        // 2 gives 52 to 55.
        const int phrase = position * 4 + (Rand() & 1);
        if (r < 51)
          AudioCmn_QueueAnnouncerName(phrase + 46, car, 0);
        else
          AudioCmn_QueueAnnouncerName(phrase + 44, car, 1);
      }
    } else if (faster && (!gRace.fasterSaid || isPlayer)) {
      if (on) {
        if (Rand() % 100 < 51)
          AudioCmn_QueueAnnouncerName(17, car, 0);
        else
          AudioCmn_QueueAnnouncerName(16, car, 1);
      } else {
        AudioCmn_QueueAnnouncer(16 + Rand() % 3);
      }
      gRace.fasterSaid = true;
      // The time to beat moves only when the faster lap is called. A rival's better lap after
      // fasterSaid is set leaves it as it was.
      a.lapDuration = lapTime;
    }
    if (lastLap) {
      gRace.lastLap = true;
      Speech_SetDJ();
      if (!on) {
        AudioCmn_QueueAnnouncer(laps < 7 ? 20 + Rand() % 2 : 19 + Rand() % 3);
        skipRest = true;
      } else if (!faster && isPlayer) {
        // Phrase 42 joins the draw only from 7 laps up and with a race length of at most 599;
        // otherwise it is 43 or 44.
        const int o = laps < 7 || RaceLength() > 599 ? 43 + Rand() % 2 : 42 + Rand() % 3;
        AudioCmn_QueueAnnouncerName(o, car, 1);
      }
    } else if (lapChange && !finish && !faster && lap != 0 && (!gRace.lapSaid || isPlayer)) {
      gRace.lapSaid = true;
      if (!on) {
        AudioCmn_QueueAnnouncer(lap - 1);
        skipRest = true;
      } else {
        // Word order by lap for phrase lap + 31: lap 1 gives phrase 32 after the name, lap 2 gives
        // 33 before it. Past lap 10 the name comes first.
        static const uint8_t kNameFirst[10] = {1, 0, 1, 0, 1, 1, 0, 0, 1, 1};
        AudioCmn_QueueAnnouncerName(lap + 31, car, lap >= 1 && lap <= 10 ? kNameFirst[lap - 1] : 1);
      }
    }
    if (!skipRest && on && !Finished(car)) Incidents(car, isPlayer);
  }

  // Done after the calls above, which still need the old flags. Clearing them lets a rival's lap
  // be called again during the player's new lap.
  if (isPlayer && lapChange) {
    a.stuckSaid = 0;
    gRace.lastLap = gRace.lapSaid = gRace.fasterSaid = false;
  }
  if (lapChange) {
    // Must run before lastLap is overwritten, since lastLap still being 0 is what marks the first
    // completed lap.
    if (a.lastLap == 0) a.lapDuration = lapTime;
    a.lastLap = lap;
  }
  Speech_ServiceAnnouncer(0);
}

void AudioCmn_AnnounceStart(Cars_tCar* car, int index) {
  if (!gAudio.on || !car) return;
  if (Speech_IsDJActive()) {
    Speech_ServiceAnnouncer(0);
    return;
  }
  car->fxFlags &= ~kAnnouncerFlags;
  index = index == 1 ? 1 : 0;
  AudioCmn_tAnnouncerCar& a = gCars[Index(car)];
  const bool on = AnnouncerOn(), isPlayer = car == PlayerCar();
  const int32_t now = gRaceTicks;
  // With a start slice of 10 this is 9, so a car has passed the line from slice 10 on.
  const int startSlice = std::max<int32_t>(GmeSetup_Get32(kRsStartSlice) - 1, 0);
  const bool passed = Slice(car) > startSlice;
  const SetupWords w = Words();
  Cars_tCar* other = gRaceCars.count > 1 - index ? gRaceCars.cars[1 - index] : nullptr;

  // A car that jumped the start or left its side is finished with the start calls. With the
  // announcer off, only the player is followed, and a jump start also cancels the call of the
  // finishing place.
  if (!on || a.startCall || a.offLineSaid) {
    if (isPlayer && !on && !a.offLineSaid) {
      if (passed && now < car->raceData.startTime && !a.startCall) a.startCall = 1;
      if (Finished(car) && !a.finishSaid && !w.FinishMuted() && !a.startCall) {
        a.finishSaid = 1;
        AudioCmn_QueueAnnouncer(AudioCmn_PositionSample(Position(car)));
      }
    }
  } else {
    // Follows the race clock while this branch runs and stops once the car has finished.
    if (!Finished(car)) a.lapStamp = now;
    if (passed) {
      if (now < car->raceData.startTime) {
        a.startCall = a.jumped = 1;
        if (Rand() % 100 < 51)
          AudioCmn_QueueAnnouncerName(34, car, 0);
        else
          AudioCmn_QueueAnnouncerName(18, car, 1);
      }
      if (car->carFlags & 0x4) {
        const int32_t reaction = car->raceData.reaction;
        if (reaction >= 1 && reaction <= 12 && !gRace.startCall && !a.startCall) {
          AudioCmn_QueueAnnouncerName(32, car, 0);
          gRace.startCall = true;
        } else if (reaction > 120 && car->stalled && !gRace.startCall) {
          AudioCmn_QueueAnnouncerName(16, car, 1);
          gRace.startCall = true;
        }
      }
      const bool otherJumped = other && gCars[Index(other)].jumped;
      if (!gRace.startCall && !a.jumped && !otherJumped) {
        // On equal slices the car being handled is named, as the other must be strictly ahead.
        Cars_tCar* ahead = other && Slice(other) > Slice(car) ? other : car;
        AudioCmn_QueueAnnouncerName(33, ahead, 0);
        gRace.startCall = true;
      }
      const float x = car->body.position.x;
      // Car 0 belongs at x of 0 or less and car 1 at 0 or more; crossing to the other's side is
      // called once.
      if (((index == 0 && x > 0.0f) || (index == 1 && x < 0.0f)) && !a.offLineSaid && !Finished(car)) {
        AudioCmn_QueueAnnouncerName(49, car, 1);
        a.offLineSaid = 1;
      }
    }
  }

  const int slice = Slice(car);
  // The first car to reach this window uses up the call for the race, even if neither phrase below
  // is chosen. A start slice of 10 puts the window at slices 42 to 57.
  if (!gRace.stretchSaid && !w.FinishMuted() && slice >= startSlice + 33 && slice <= startSlice + 48 && other) {
    gRace.stretchSaid = true;
    const int apart = std::abs(slice - Slice(other));
    if (apart <= 3)
      AudioCmn_QueueAnnouncer(64 + Rand() % 3);
    else if ((apart > 15 || car->speedValue < AudioClc_TopSpeedReference() * 0.75f) && Rand() % 100 < 49)
      AudioCmn_QueueAnnouncerName(48, car, 1);
  }

  if (on && Finished(car) && !a.finishSaid && !w.FinishMuted()) {
    a.finishSaid = 1;
    // The other car being done already means this one came in behind it. The player always gets
    // the call, a rival on 49 draws in 100.
    if (other && Finished(other)) {
      if (isPlayer || Rand() % 100 >= 51) AudioCmn_QueueAnnouncerName(82 + Rand() % 2, car, 1);
    } else if (!other || std::abs(slice - Slice(other)) > 2 || State(other) == 5) {
      if (Rand() & 1)
        AudioCmn_QueueAnnouncerName(80, car, 1);
      else
        AudioCmn_QueueAnnouncerName(96, car, 0);
    } else {
      AudioCmn_QueueAnnouncerName(81, car, 1);
    }
  }
  Speech_ServiceAnnouncer(0);
}
