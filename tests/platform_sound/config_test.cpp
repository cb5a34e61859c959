// The library's configuration rules, its start and stop, the lock, the heap in the caller's block.
#include <cstdlib>
#include <cstring>

#include "platform/lock.h"
#include "platform/thread.h"
#include "support.h"

namespace {

using sound_test::FakeDevice;
using sound_test::Library;

class Config : public ::testing::Test {
 protected:
  // The device is probed once and the outcome kept, so the configuration is reset here to make
  // each test probe the fake device afresh.
  void SetUp() override {
    FakeDevice::Get().Reset();
    SND_resetconfig();
    SND_setdevice(FakeDevice::Table());
  }
  // The library is stopped while its device is still set. A test that has already stopped it just
  // gets an error code here, which is ignored.
  void TearDown() override {
    SND_shutdown();
    SND_setdevice(nullptr);
  }
  // The configuration after setting one changed by `change`.
  SndConfig Set(void (*change)(SndConfig&)) {
    // Starting from the current configuration keeps the other fields valid, and reading it back
    // shows what the library accepted rather than what was asked. Settings carry over from one
    // call to the next unless the test resets them.
    SndConfig c;
    SND_getconfig(&c);
    change(c);
    SND_setconfig(&c);
    SND_getconfig(&c);
    return c;
  }
};

TEST_F(Config, DefaultsOfADeviceWithoutHardwareVoices) {
  SndConfig c;
  ASSERT_EQ(SND_getconfig(&c), 0);
  EXPECT_EQ(c.minrate, 11025);
  EXPECT_EQ(c.maxrate, 48000);
  EXPECT_EQ(c.maxchannels, 2);
  EXPECT_EQ(c.maxsoftvoices, 128);
  EXPECT_EQ(c.maxhardvoices, 0);
  EXPECT_EQ(c.eaxavailable, 0);
  ASSERT_EQ(c.devkindcount, 1);
  EXPECT_EQ(c.devkinds[0], 0x24);
  EXPECT_EQ(c.banks, 16);
  EXPECT_EQ(c.rate, 22050);
  EXPECT_EQ(c.softvoices, 24);
  EXPECT_EQ(c.sleepms, 10);
  EXPECT_EQ(c.quality, 25);
  EXPECT_EQ(c.streams, 16);
  EXPECT_EQ(c.channels, 2);
  ASSERT_EQ(c.kindcount, 1);
  EXPECT_EQ(c.kinds[0], 0x24);
  EXPECT_EQ(c.angles[1][0], 0x4000);
  EXPECT_EQ(c.angles[1][1], 0xC000);
  EXPECT_EQ(c.angles[7][3], 0xEAAA);
  EXPECT_STREQ(kSndVersion, "V7.27.01");
}

TEST_F(Config, AProbeFailureLeavesOnlyTheBankCountAndIsNotRetried) {
  for (int code : {kSndNotStarted, kSndBusy, kSndFailed}) {
    SND_resetconfig();
    FakeDevice::Get().probeResult = code;
    SndConfig c;
    // The 0xA5 fill exposes a field that SND_getconfig leaves unwritten, since the comparison
    // below expects zeros up to `streamgate` apart from the bank count.
    std::memset(&c, 0xA5, sizeof c);
    EXPECT_EQ(SND_getconfig(&c), code);
    SndConfig expected{};
    expected.banks = 16;
    EXPECT_EQ(std::memcmp(&c, &expected, offsetof(SndConfig, streamgate)), 0) << code;
    // The device would now answer, yet the second read returns the same contents and SND_init
    // still reports the old code. Only SND_resetconfig at the top of the loop allows a new probe.
    FakeDevice::Get().probeResult = 0;
    SndConfig again;
    EXPECT_EQ(SND_getconfig(&again), 0);
    EXPECT_EQ(std::memcmp(&again, &c, sizeof c), 0);
    std::vector<uint8_t> block(409600);
    EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size())), code);
    EXPECT_EQ(SND_isstarted(), 0);
  }
}

TEST_F(Config, SdlWithoutADriverIsNoDriver) {
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  // setenv may invalidate the pointer from getenv, so the text is copied first; afterwards `saved`
  // serves only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  SND_resetconfig();
  SND_setdevice(HOST_sdlaudio());
  SndConfig c;
  EXPECT_EQ(SND_getconfig(&c), kSndNotStarted);
  EXPECT_EQ(c.banks, 16);
  EXPECT_EQ(c.rate, 0);
  if (saved) setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
}

TEST_F(Config, ValidationClampsEachSetting) {
  struct Case {
    const char* what;
    // Plain function pointers, so the lambdas in the table cannot capture anything.
    void (*change)(SndConfig&);
    bool (*holds)(const SndConfig&);
  };
  const Case cases[] = {
      {"channels 4 without speaker buffers", [](SndConfig& c) { c.channels = 4; },
       [](const SndConfig& c) { return c.channels == 2; }},
      {"channels 0", [](SndConfig& c) { c.channels = 0; }, [](const SndConfig& c) { return c.channels == 1; }},
      {"rate 8000", [](SndConfig& c) { c.rate = 8000; }, [](const SndConfig& c) { return c.rate == 11025; }},
      {"rate 50000", [](SndConfig& c) { c.rate = 50000; }, [](const SndConfig& c) { return c.rate == 48000; }},
      {"sleepms 0", [](SndConfig& c) { c.sleepms = 0; }, [](const SndConfig& c) { return c.sleepms == 1; }},
      {"sleepms 250", [](SndConfig& c) { c.sleepms = 250; }, [](const SndConfig& c) { return c.sleepms == 200; }},
      {"streams 40", [](SndConfig& c) { c.streams = 40; }, [](const SndConfig& c) { return c.streams == 32; }},
      {"softvoices 200", [](SndConfig& c) { c.softvoices = 200; }, [](const SndConfig& c) { return c.softvoices == 128; }},
      {"eax without EAX", [](SndConfig& c) { c.eax = 1; }, [](const SndConfig& c) { return c.eax == 0; }},
      {"speaker buffers without hardware", [](SndConfig& c) { c.speakerbuffers = 1; },
       [](const SndConfig& c) { return c.speakerbuffers == 0; }},
      {"the device group is not taken", [](SndConfig& c) { c.maxrate = 8000; c.maxchannels = 8; },
       [](const SndConfig& c) { return c.maxrate == 48000 && c.maxchannels == 2; }},
  };
  for (const Case& k : cases) {
    // Without the reset, the value changed by one case would still be there in the next.
    SND_resetconfig();
    EXPECT_TRUE(k.holds(Set(k.change))) << k.what;
  }
}

TEST_F(Config, KindsWalkOnADeviceWithHardwareVoices) {
  // The capabilities have to be set before the first SND_getconfig, because that call probes the
  // device and keeps what it finds.
  FakeDevice::Get().caps = {128, 0};
  SndConfig c;
  ASSERT_EQ(SND_getconfig(&c), 0);
  EXPECT_EQ(c.maxhardvoices, 128);
  EXPECT_EQ(c.maxchannels, 4);
  ASSERT_EQ(c.devkindcount, 3);
  EXPECT_EQ(c.devkinds[1], 0x91);
  EXPECT_EQ(c.devkinds[2], 0x92);

  // Hardware voices survive as long as the list names a hardware kind, here 0x92. Software voices
  // are still cut from 200 to 128.
  c = Set([](SndConfig& k) {
    k.softvoices = 200;
    k.hardvoices = 100;
    k.kindcount = 2;
    k.kinds[0] = 0x24;
    k.kinds[1] = 0x92;
  });
  EXPECT_EQ(c.softvoices, 128);
  EXPECT_EQ(c.hardvoices, 100);
  EXPECT_EQ(c.kindcount, 2);

  // With only the software kind 0x24 listed nothing could use hardware voices, so the 100 asked
  // for become 0.
  c = Set([](SndConfig& k) {
    k.softvoices = 200;
    k.hardvoices = 100;
    k.kindcount = 1;
    k.kinds[0] = 0x24;
  });
  EXPECT_EQ(c.hardvoices, 0);

  // The reverse rule: with no hardware voices the hardware kind is dropped, which may leave the
  // list empty.
  c = Set([](SndConfig& k) {
    k.hardvoices = 0;
    k.kindcount = 1;
    k.kinds[0] = 0x91;
  });
  EXPECT_EQ(c.kindcount, 0);

  // Hardware kinds fall out of the middle of the list; the rest moves up.
  c = Set([](SndConfig& k) {
    k.hardvoices = 0;
    k.kindcount = 3;
    k.kinds[0] = 0x91;
    k.kinds[1] = 0x24;
    k.kinds[2] = 0x92;
  });
  ASSERT_EQ(c.kindcount, 1);
  EXPECT_EQ(c.kinds[0], 0x24);

  // Speaker buffers need more than 4 hardware voices, and allow more than 2 channels.
  c = Set([](SndConfig& k) {
    k.speakerbuffers = 1;
    k.channels = 4;
  });
  // The 4 is measured against the device's 128 voices, since the configured count is still 0 from
  // the calls above.
  EXPECT_EQ(c.speakerbuffers, 1);
  EXPECT_EQ(c.channels, 4);
}

// Asking for hardware voices alone is accepted: the library starts and the bank registers. Only
// playing fails, and with kSndFailed rather than kSndBadHandle, because the sample itself exists.
TEST_F(Config, HardwareKindsNeverStartOnThisDevice) {
  FakeDevice::Get().caps = {16, 0};
  Library lib(
      [](SndConfig& c) {
        c.softvoices = 0;
        c.hardvoices = 8;
        c.kindcount = 1;
        c.kinds[0] = 0x92;
      },
      FakeDevice::Table());
  ASSERT_EQ(lib.result(), 0);
  const auto bank = sound_test::OneSampleBank(sound_test::ToneZone(sound_test::Constant(100, 1000.0f)));
  int index = -1;
  ASSERT_EQ(SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size())), 8);
  SndParams p;
  SND_initparams(&p);
  EXPECT_EQ(SND_playsample(index, 0, &p), kSndFailed);
}

TEST_F(Config, WhileStartedOnlyQualityChanges) {
  Library lib({}, nullptr);
  ASSERT_EQ(lib.result(), 0);
  SndConfig c;
  SND_getconfig(&c);
  c.quality = 80;
  c.rate = 44100;
  c.softvoices = 3;
  c.sleepms = 50;
  // The call returns 0 although three of the four changes are dropped, so a caller has to read the
  // configuration back to learn what took effect.
  EXPECT_EQ(SND_setconfig(&c), 0);
  SndConfig now;
  SND_getconfig(&now);
  EXPECT_EQ(now.quality, 80);
  EXPECT_EQ(now.rate, 22050);
  EXPECT_EQ(now.softvoices, 24);
  EXPECT_EQ(now.sleepms, 10);
}

TEST_F(Config, StartAndStop) {
  // The library keeps its heap in this block, so it must be stopped before the vector goes at the
  // end of the test; TearDown would be too late.
  std::vector<uint8_t> block(409600);
  EXPECT_EQ(SND_shutdown(), kSndNotStarted);
  SND_setdevice(nullptr);
  ASSERT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size())), 0);
  EXPECT_EQ(SND_isstarted(), 1);
  // A second start succeeds without being counted: the single shutdown below stops the library.
  EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size())), 0);
  // A successful stop returns a positive number, not 0, so callers must compare with
  // kSndNotStarted instead of testing for nonzero.
  const int percent = SND_shutdown();
  EXPECT_GT(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_EQ(SND_shutdown(), kSndNotStarted);
  EXPECT_EQ(SND_isstarted(), 0);
}

TEST_F(Config, EntryPointsOfAStoppedLibrary) {
  SndParams p;
  SND_initparams(&p);
  SndStreamInfo si;
  SndItemInfo ii;
  int index = 0;
  // Several arguments would be invalid even in a running library, such as the two-byte bank and
  // the null output. Getting kSndNotStarted for all of them shows that the started check comes
  // before any look at the arguments. Braced initializers run in order, so the printed number
  // finds the call.
  const int codes[] = {SND_stop(256),          SND_isdone(256),
                       SND_stopall(),          SND_fade(256, 1, 0),
                       SND_setlevel(256, 1),   SND_setbend(256, 1),
                       SND_setdirection(256, 0, 0),
                       SND_setfreq(256, 1),    SND_setmastervolume(1),
                       SND_setfx(0, 0, 0, 0, 0),
                       SND_setfxmix(0, 0),     SND_bankadd(&index, "x", 2),
                       SND_bankremove(-1),     SND_banksize(0),
                       SND_bankrelocate(&index, 0),
                       SND_bankhassample(0, 0),
                       SND_playsample(0, 0, &p),
                       SND_streamopen(&p, 1, 4, &si, 100),
                       SND_streamclose(0),     SND_streamstop(0),
                       SND_streamqueuefile(0, 0, "x", 0),
                       SND_streamsetlevel(0, 1),
                       SND_streamfade(0, 1, 1),
                       SND_streamgetlevel(0),  SND_streaminfo(0, &si),
                       SND_streamiteminfo(0, &ii),
                       SND_render(nullptr, 0), SND_capturestart(1024, 16, 22050),
                       SND_captureread(&index),
                       SND_capturestop()};
  for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], kSndNotStarted) << "call " << i;
  // Latency is a quantity rather than a status, so a stopped library answers 0 here and no error
  // code.
  EXPECT_EQ(SND_getlatency(), 0);
}

TEST_F(Config, TheLockCountsItsDepthAndHoldsTheServiceOff) {
  Library lib({}, nullptr);
  // Both calls return the depth after they have acted. The first unlock leaves it at 1, so this
  // thread still owns the lock when the other one starts.
  EXPECT_EQ(SND_lock(), 1);
  EXPECT_EQ(SND_lock(), 2);
  EXPECT_EQ(SND_unlock(), 1);
  // Another thread waits for the lock.
  std::atomic<int> done{0};
  tThread t;
  THREAD_createarg(
      [](void* d) {
        SND_lock();
        static_cast<std::atomic<int>*>(d)->store(1);
        SND_unlock();
      },
      &done, 0, 0, 0, &t);
  // If the other thread is slow to start, `done` is 0 anyway, so a short sleep can weaken this
  // check but not make it fail wrongly.
  SYS_sleep(20);
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(SND_unlock(), 0);
  // The thread writes to `done` on this stack, so it must have finished before the test returns.
  EVENT_wait(t.handle);
  HANDLE_close(t.handle);
  EXPECT_EQ(done.load(), 1);
}

TEST_F(Config, TimerServiceSkipsWhileTheDriverIsLocked) {
  Library lib({}, nullptr);
  EXPECT_EQ(SND_usetimerservice(), 0);
  SndConfig c;
  SND_getconfig(&c);
  // Switching to the timer service installs this function as the gate, which the configuration
  // then shows.
  EXPECT_EQ(c.streamgate, &SYS_isdriverlocked);
  EXPECT_EQ(SND_nullhook(), 0);
}

TEST_F(Config, HeapIsFirstFitInTheBlockAndTellsItsPeak) {
  Library lib({}, nullptr, 65536);
  ASSERT_EQ(lib.result(), 0);
  // Held for the whole test so that the service cannot allocate in between and upset the
  // comparison of free bytes.
  SND_lock();
  const uint32_t before = snd::PoolFree();
  void* a = snd::Alloc(1000);
  void* b = snd::Alloc(1000);
  void* c = snd::Alloc(1000);
  ASSERT_TRUE(a && b && c);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  snd::Free(b);
  // The gap left by b takes a block that fits in it.
  EXPECT_EQ(snd::Alloc(900), b);
  // 1 << 20 is 1048576 bytes, more than the whole 65536-byte block; the failure is a null pointer.
  EXPECT_EQ(snd::Alloc(1 << 20), nullptr);
  snd::Free(reinterpret_cast<void*>(0x10));  // unknown: ignored
  snd::Free(a);
  snd::Free(b);
  snd::Free(c);
  EXPECT_EQ(snd::PoolFree(), before);
  // The low mark stays where the allocations pushed it, even though everything has been freed
  // again.
  EXPECT_LT(snd::PoolLowest(), before);
  SND_unlock();
}

}  // namespace
