// The vertex stack every transformed vertex of a frame lives on, the sort list of
// polygons and whole draw-list items drawn far first, and the three model draws built on
// them.
#pragma once

#include <cstdint>

#include "platform/maths.h"
#include "render/geometry.h"
#include "render/materials.h"
#include "render/model_records.h"

constexpr int VERTEX_STACK_SIZE = 4096;
constexpr int VERTEX_STACK_LEVELS = 8;
constexpr int SORT_LIST_SIZE = 4096;
constexpr float SORT_KEY_BIAS = 8000.0f;

// How polygon keys are formed from the three view depths.
enum SortKeyMode : int32_t { SORT_KEY_SUM = 0, SORT_KEY_FARTHEST = 1, SORT_KEY_NEAREST = 2 };

struct DisplayNode;

struct SortEntry {
    float key;  // larger is farther
    const Polygon* polygon;  // null for a whole draw-list item
    const ProjectedVertex* vertices;  // what the polygon's corners index
    DisplayNode* node;  // the item, when polygon is null
    Material** materials;  // the table to draw the polygon with
    int32_t material_count;  // its entries
};

struct VertexStack {
    ProjectedVertex records[VERTEX_STACK_SIZE];
    int32_t next;   // first free record
    int32_t count;  // records in use (equal to next while the stack is used as it should be)
    int32_t saved_next[VERTEX_STACK_LEVELS];
    int32_t saved_count[VERTEX_STACK_LEVELS];
    int32_t levels;
};
extern VertexStack vertex_stack;

extern SortEntry sort_entries[SORT_LIST_SIZE];
extern SortEntry* sort_order[SORT_LIST_SIZE];
extern int32_t sort_count;
extern int32_t sort_key_mode;

// count consecutive records, or null (logged; the game then ends in order) when they do
// not fit.
ProjectedVertex* vertex_stack_alloc(int count);
// Gives back the most recent allocation; anything else is logged and ignored.
void vertex_stack_release(ProjectedVertex* first, int count);
void vertex_stack_push();
void vertex_stack_pop();
// A record's handle for a ModelPart (its index plus one, 0 for null) and back.
uint32_t vertex_stack_handle(const ProjectedVertex* p);
ProjectedVertex* vertex_stack_record(uint32_t handle, int count);
// Empties the stack and its saved levels (start-up and tests).
void vertex_stack_reset();

void sort_list_set_key_mode(int mode);
void sort_list_clear();
void sort_list_add_node(DisplayNode* node);
// The key of a polygon with these corners in the current mode.
float sort_polygon_key(const ProjectedVertex& a, const ProjectedVertex& b, const ProjectedVertex& c);
// Negative when a draws before b (a is farther), positive when after, 0 for equal keys.
int sort_entry_compare(const SortEntry* a, const SortEntry* b);
// Sorts count entries of sort_order far first; equal keys keep their order.
void sort_entries_order(int count);
void sort_list_flush();

// Whether a polygon with corners p, q, r (in its order) faces the eye.
bool polygon_front_facing(const ProjectedVertex& p, const ProjectedVertex& q, const ProjectedVertex& r);

// Model parts whose bit (1 << (index AND 31)) is set in hidden are left out.  The polygons
// are drawn with materials, a table of material_count entries.
void model_add_to_sort_list(ModelPart* parts, int part_count, const Matrix34& matrix, Material** materials,
                            int32_t material_count, uint32_t hidden);
void model_draw_sorted(ModelPart* parts, int part_count, const Matrix34& matrix, uint32_t hidden);
void model_draw_unsorted(ModelPart* parts, int part_count, const Matrix34& matrix, uint32_t hidden);

// Empties the stack and the sort list.
void vertstack_reset();
