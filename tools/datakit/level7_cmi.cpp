// The source of the demo level's command file, LEVEL7.CMI, and the model and animation
// blocks it holds.
#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "datakit/cmdasm.h"
#include "datakit/modelkit.h"
#include "datakit/pathkit.h"

namespace datakit {

// Joins three parts: the fixed script, the roam routines made from demo_roam_points(), and the
// blob labels. Labels tie them together, so a rename has to reach every part: rover calls roam,
// .type names the m_ labels, and loopanim, playonce, path and dooranims name the a_ and p_ labels
// defined at the end. Programs share routines too: guard and rover both gosub shoot, while patrol
// goes through engage to guard for good, as nothing there leads back to patrol. The door depends
// on the PLAZA program, whose cleared step sets %0.1, the flag that door tests before unlock.
std::string demo_command_source() {
    // The raw literal reaches the assembler verbatim, so notes inside it need the script's
    // semicolon, and C++ escapes do not work there. The arena programs add 1.0 to $1.0 before
    // comparing it with 30.0 by eq, so the count passes that value once and the message is not
    // repeated. The ifgroup tests are strict: gt 5 first holds at 6.
    std::string source = R"(; Level 7: the plaza, the corridors and the tower.
.head "LEVEL7.CMI"
; Entry 0 is the explosion's sprite.
.type "SPRITE" m_sprite
.type "XG" m_xg
.type "XGD" m_xgd
.type "BOLT" m_bolt
.type "DOOR" m_door
.type "SW_H25" m_sw_h25
.type "PEND" m_pend
.main "PLAZA$XG_1" guard
.main "PLAZA$XG_3" patrol
.main "TOWER$XG_2" rover
.main "PLAZA$SW_H25" spin
.init "PLAZA$XG" xg_init
.init "TOWER$XG" xg_init
.init "PLAZA$BOLT" bolt_init
.init "TOWER$BOLT" bolt_init
.init "PLAZA$DOOR" door_init
.init "CLINK$PEND" pend_init
.arena "C" "AMBWIND" "AMBHUM" 0
.arena "PLAZA" "PLAZAA" "PLAZAB" plaza
.arena "TOWER" "TOWERA" "AMBHUM" tower
; The cache copy check refuses shorter files.
.pad 256

; A grunt: hard to kill, on its feet, walking on the spot until it is sent somewhere.  Its
; three armour pieces XGP0-XGP2 take 8 points each before they come off.
xg_init: health 90 | walker 1 | collides 1 | maxspeed #12 | deathprog xg_die | hitsound "XGHIT" | kindprog "XGP" 3 8 0.0 | loopanim a_walk | end
; The guard keeps the hero in front of it and shoots when it sees him; hit, it runs to a
; marker out of his sight, or else steps aside.  A piece of armour shot off while it was
; shooting is seen to before the hit is taken.
guard:  here | aimturn 90.0 100.0 0.0 0.0 | ifsees 120 60 gosub shoot | ifhitpart "" "ANY" gosub armour | ifhit goto hurt | end
shoot:  aim 80.0 | cue 2 "GRUNTFIRE" | playonce a_fire | bullet 0 0 "BOLT" bolt | wait #0.6 | loopanim a_walk | return
hurt:   decal | ifcovernear goto hide | movenear 50.0 20.0 | wait #0.2 | jump guard
hide:   here | ifhitpart "" "ANY" gosub armour | ifnomotion goto guard | end
; A piece of armour shot through comes off.
armour: ifhitpart "XGP0" gosub off0 | ifhitpart "XGP1" gosub off1 | ifhitpart "XGP2" gosub off2 | return
off0:   hide ["XGP0"] | return
off1:   hide ["XGP1"] | return
off2:   hide ["XGP2"] | return
; The patroller walks its loop round the pillars until it sees the hero, then fights as
; the guard does.
patrol: path p_plaza 0 0 0 0 0.0 0.0 0.0 | here | ifhitpart "" "ANY" gosub armour | ifsees 120 60 goto engage | end
engage: nopath | jump guard
; The rover walks from roam point to roam point, shooting at the hero when it sees him.
rover:  here | ifhitpart "" "ANY" gosub armour | ifnomotion gosub roam | ifsees 100 60 gosub shoot | end
; Killed, a grunt sinks, then blows up.
xg_die: playonce a_die | here | ifanimend goto boom | end
boom:   die 0.0 0.0 1.0
; A bolt flies until it hits a wall or its time is up; one that reaches the hero hurts him.
bolt_init: speed #60 | kind770 1.5 | end
bolt:   here | iftouch goto zap | end
zap:    hurthero 5 | remove
; The health pickup turns where it lies.
spin:   here | turn #90 | end

; The door to the corridor: locked until PLAZA is clear (global flag 1), passable once
; fully open, opened by the hero coming within 6.
door_init: radius 6.0 | doorstate 0x50 | dooranims a_open a_close | doorsounds "DOORUP" "DOORUP" "DOOROPEN" "DOORSHUT" | end
door:   here | ifflag %0.1 goto unlock | end
unlock: fclr %5.6 | stop
; The pendulum hangs 6 below the corridor's ceiling and starts 30 degrees out.
pend_init: pendulum -8.0 -2.0 10.0 0.0 1.0 | pitch 30.0 | solid 0 | end

; The arenas count the frames they run in their first variable and say so once.  PLAZA
; puts the door to the corridor in place and unlocks it once no grunt of its own is left;
; TOWER's last grunt gone, the level ends.  PLAZA's damage groups: the gun's hits on the
; east wall (1), the glass pane (2) and the tiled panel (3) run their programs; the panel
; also gives when the hero walks into it.
plaza:  makedoor 0.5 -20.0 0.0 180.0 1 "DOOR" "CLINK" door
        here | grouphit 2 1 wall | grouphit 2 2 pane | grouphit 2 3 panel | groupreact 3 72 | add $1.0 1.0 | ifvar $1.0 eq 30.0 gosub plaza_note | ifcount "XG" eq 0 goto cleared | end
plaza_note:
        print 0 "PLAZA has run 30 frames" | return
cleared: fset %0.1 | stop
; The east wall is scorched dark by sixty frames of fire.
wall:   ifgroup 1 gt 60 goto scorch | end
scorch: groupcolour 1 -228 | end
; The pane bursts into falling glass on its sixth frame of fire, the way the shot went.
pane:   ifgroup 2 gt 5 goto burst | end
burst:  shatter 2 3.0 4.5 1.0 | group 2 0 | end
; The panel breaks away after twenty frames of fire, or when the hero walks into it.
panel:  ifgroup 3 gt 20 goto panel_off | end
panel_off:
        shatter 3 2.5 2.0 0.5 | group 3 0 | end
; Bubbles rise from among TOWER's water pillars.
tower:  here | bubble 20 255 -36.75 13.25 1.0 | add $1.0 1.0 | ifvar $1.0 eq 30.0 gosub tower_note | ifcount "XG" eq 0 goto won | end
tower_note:
        print 0 "TOWER has run 30 frames" | return
won:    endlevel 0 | stop
)";
    // One way to each of TOWER's roam points, chosen at random.
    const std::vector<PointDesc> roam = demo_roam_points();
    // With three points this line reads "roam:   rjump [r1 r2 r3]". The labels count from 1
    // although the vector counts from 0, and the second loop has to define the same names.
    source += "roam:   rjump [";
    for (size_t i = 0; i < roam.size(); ++i) source += (i ? " r" : "r") + std::to_string(i + 1);
    source += "]\n";
    for (size_t i = 0; i < roam.size(); ++i) {
        // Room for the longest line: 26 fixed characters, up to 20 digits of i + 1 and three %g
        // numbers of at most 13 characters make 85, plus the terminator.
        char line[96];
        // %g keeps six significant digits and drops trailing zeros, so the point 12.5, 0, -3 gives
        // "moveto 12.5 0 -3". The return goes back to rover, which entered roam by gosub.
        std::snprintf(line, sizeof line, "r%zu:     moveto %g %g %g | return\n", i + 1, double(roam[i].point[0]),
                      double(roam[i].point[1]), double(roam[i].point[2]));
        source += line;
    }
    // The word after .blob is a key of the map from demo_command_blobs(); the label before it is
    // what the script uses. A new mesh, animation or path needs both a line here and an entry in
    // that map.
    source += R"(
; The meshes, animations and paths, each on a 4-byte boundary (a model block behind its word).
.align 4
m_sprite: .blob m_sprite
m_xg:   .blob m_xg
m_xgd:  .blob m_xgd
m_bolt: .blob m_bolt
m_door: .blob m_door
m_sw_h25: .blob m_sw_h25
m_pend: .blob m_pend
a_walk: .blob a_walk
a_fire: .blob a_fire
a_die:  .blob a_die
p_plaza: .blob p_plaza
a_open: .blob a_open
a_close: .blob a_close
)";
    return source;
}

// Builds the binary blocks that the .blob lines name. Models, animations and the path share one
// map, so a repeated name would silently replace the earlier block.
std::map<std::string, Bytes> demo_command_blobs() {
    std::map<std::string, Bytes> blobs;
    for (const DemoEnemyType& t : demo_enemy_types()) {
        std::string label = "m_" + t.name;
        // Labels in the script are lower case, so the type SW_H25 becomes m_sw_h25. The cast is
        // needed because tolower is undefined for most negative values, which a plain char may
        // hold.
        for (char& c : label) c = char(std::tolower(static_cast<unsigned char>(c)));
        blobs[label] = model_block(t.model);
    }
    // Animation names are used unchanged, with no prefix or lowering, so the list itself has to
    // say a_walk, a_fire and a_die.
    for (const auto& [name, anim] : demo_grunt_animations()) blobs[name] = anim_block(anim);
    blobs["p_plaza"] = path_block(demo_patrol_loop(), true);
    for (const auto& [name, anim] : demo_door_animations()) blobs[name] = anim_block(anim);
    return blobs;
}

CmdAssembly demo_command_assembly() {
    const std::map<std::string, Bytes> blobs = demo_command_blobs();
    CmdAssembly a = assemble_commands(demo_command_source(), "LEVEL7.CMI", &blobs);
    // The source and blobs are built in, so a failure means that they disagree with each other or
    // with the assembler. Throwing keeps a failed assembly from being returned as a result.
    if (!a.ok) throw std::logic_error("the demo's command source: " + a.error);
    return a;
}

// Runs the whole assembly on each call and keeps only the body, so a caller that needs more of the
// result should call demo_command_assembly() once instead. A failed assembly throws from here too.
Bytes demo_command_body() { return demo_command_assembly().body; }

}  // namespace datakit
