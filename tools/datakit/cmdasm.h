// The command file's assembler and disassembler, driven by the game's own opcode table.
//
// Source is lines of statements; "|" separates statements on one line and ";" starts a
// comment.  A statement may begin with "label:".  Directives:
//   .head "NAME"            the 16-byte head naming the file (default: the file's name)
//   .headbytes b0 .. b15    the head as raw bytes
//   .raw                    no head and no directories: the file is what follows
//   .main "NAME" X          directory 1 (main programs); .type directory 2, .init 3
//   .arena "NAME" X         directory 4, X the arena record
//   .arena "NAME" "A" "B" P directory 4 with its record (sounds A and B, program P) put
//                           behind everything else
//   .arenarec "A" "B" P     an arena record here
//   .byte .u16 .u32 .i32 .f32 values, .str "text", .cell "NAME" (a named animation cell),
//   .align N, .pad N (the file at least N bytes long), .permissive (no refusals),
//   .blob NAME (bytes given beside the source)
// Commands are a mnemonic of the table (or opN for opcode N, or "end" for the end byte)
// with their operands in the order of their bytes:
//   integers 12 -3 0x1F; floats 1.5 or ^3FC00000 (the bits); addresses label, label+4 or
//   a number; strings "text" (escapes \" \\ \xHH) or ~ (length byte 0); values #1.5 (its
//   own number) or $bank.index; vars $bank.index; flags %bank.bit; comparisons lt gt le ge
//   eq ne A, in A B, out A B or cmpK A; tails goto L, gosub L, return, call T F, tailK,
//   notail (207's 255); lists [L1 L2], weighted lists [3:L1 1:L2], name lists ["A" "B"].
//   "jump L" is rjump with the one entry L.
// Without .permissive an init program's first block may hold no wait and no gosub (only
// its first block ever runs, and a wait there would carry over into the main program).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "datakit/bytes.h"

namespace datakit {

struct CmdAssembly {
    bool ok = false;
    std::string error;  // "line N: ..." when not ok
    Bytes body;         // the command file's body (what follows its size word)
    std::map<std::string, uint32_t> labels;
};

// file_name names the default head; ".blob NAME" places the bytes blobs holds under NAME
// (model and animation blocks built in code).
CmdAssembly assemble_commands(const std::string& source, const std::string& file_name,
                              const std::map<std::string, Bytes>* blobs = nullptr);

// Source that assembles back to exactly these bytes, for any body.
std::string disassemble_commands(const Bytes& body);

// The commands of the kit: a file (its size word and body) printed as source on standard
// output, and a source file written as a command file (the demo's blocks placed by name);
// 0 when done, else 1 with a message.
int run_disassembler(const std::string& path);
int run_assembler(const std::string& source_path, const std::string& out_path);

// The demo level's command file source, the model, animation and path blocks it places (by
// their labels), its assembly and the body it assembles to (at least 256 bytes).
std::string demo_command_source();
std::map<std::string, Bytes> demo_command_blobs();
CmdAssembly demo_command_assembly();
Bytes demo_command_body();

}  // namespace datakit
