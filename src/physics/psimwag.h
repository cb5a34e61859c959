// Performance estimates: what a car assembled from a set of parts will do, worked out without
// driving it. A simulated standing start gives the 0-60 mph and quarter-mile times, a force balance
// the top speed, and the rest of the car's performance summary (power and torque curves, drag and
// downforce, tyre grip, grade, class) follows from the physics parameters. The catalogue's car
// loading runs the estimate on the database thread for every car it loads; the race asks for the
// quarter-mile time of its drag runs on the main thread. Both only read the parameters they are
// given, so they may run at the same time.
//
// Speeds are m/s, the force and resistance tables have one entry per whole m/s (0..134). A term
// that would divide by a zero ratio, speed or mass gives 0: a car built of odd parts gets poor
// figures, never infinite ones.
#pragma once
#include <cstdint>

struct tCarParams;
struct tTireParams;
struct tPartInfo;
struct DbPerfSummary;
struct DbPerfFigures;

constexpr int kWagSpeeds = 135;
constexpr float kWagSixtyMph = 26.8218f;
constexpr float kWagQuarterMile = 402.336f;
enum : int { kWagGoalSixty = 0, kWagGoalQuarter = 1 };

// The frontal area every estimate uses: the front track times 1.4666667.
float PSimWAG_Area(const tCarParams* p);

// Builds the parameters from the part chain and fills the summary's figures: 1, or 0 (with
// summary->estimate 0 and the figures left as they were) when the build fails.
int PSimWAG_Estimate(tPartInfo* chain, DbPerfSummary* summary);
// The same from parameters already built: the figures but the category word, which the caller set.
void PSimWAG_Fill(const tCarParams* p, DbPerfFigures* out);

// The standing start's time to the goal, at most about 25 s and at least 3.
float PSimWAG_RunTime(const tCarParams* p, float area, int goal);
// PSimWAG_RunTime to the quarter mile kept to 5..30 s.
float PSimWAG_QuarterMile(const tCarParams* p, float area);
// m/s, never above the top gear's speed at 500 rpm under the red line.
float PSimWAG_TopSpeed(const tCarParams* p, float area);
// 0-60 mph from the gearing and the torque table alone (seconds, at least 2; 0 without torque).
// ratios: first and second gear.
float PSimWAG_RuleOfThumb(const float ratios[2], float finalDrive, int32_t redline, float mass,
                          const float torqueCurve[25], const tTireParams* tyre);
// The drive force per road speed of a gear; rpmPerSpeed is indexed by gear.
void PSimWAG_ForceTable(float out[kWagSpeeds], const float rpmPerSpeed[8], float radius, int gear,
                        const tCarParams* p);
float PSimWAG_GearForce(const tCarParams* p, float rpm, int gear, float radius);
// The road resistance per speed: air and rolling resistance.
void PSimWAG_ResistanceTable(float out[kWagSpeeds], float mass, float area, float cd, int32_t tyreKind);
// 1..7 from the quarter-mile time, the roll gradient and the category word.
int32_t PSimWAG_Class(const DbPerfFigures* f);
