// The source of the demo level's command file, LEVEL7.CMI.
#include <stdexcept>

#include "datakit/cmdasm.h"

namespace datakit {

const char* demo_command_source() {
    return R"(; Level 7: the plaza, the corridors and the tower.
.head "LEVEL7.CMI"
.type "XG" 0
.type "XGD" 0
.type "SW_H25" 0
.main "PLAZA$XG_1" idle
.main "PLAZA$SW_H25" idle
.init "PLAZA$XG" idle
.arena "C" "AMBWIND" "AMBHUM" 0
.arena "PLAZA" "PLAZAA" "PLAZAB" plaza
.arena "TOWER" "TOWERA" "AMBHUM" tower
; The cache copy check refuses shorter files.
.pad 256

idle:   stop

; The arenas count the frames they run in their first variable and say so once.
plaza:  here | add $1.0 1.0 | ifvar $1.0 eq 30.0 gosub plaza_note | end
plaza_note:
        print 0 "PLAZA has run 30 frames" | return
tower:  here | add $1.0 1.0 | ifvar $1.0 eq 30.0 gosub tower_note | end
tower_note:
        print 0 "TOWER has run 30 frames" | return
)";
}

Bytes demo_command_body() {
    const CmdAssembly a = assemble_commands(demo_command_source(), "LEVEL7.CMI");
    if (!a.ok) throw std::logic_error("the demo's command source: " + a.error);
    return a.body;
}

}  // namespace datakit
