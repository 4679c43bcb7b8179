// An alien's place on the screen: its world matrix, the world boxes of its parts, its
// whole box, its screen rectangle and attachment points after each move; and the two
// draw callbacks of its display node, as a model or as a flat sprite.
#pragma once

#include "aliens/alienrec.h"
#include "render/draw3d.h"
#include "render/model_records.h"

// 1 when some of it may be on the screen, 0 when it lies wholly off it.
int alien_update_transform(AlienRecord* alien);
// The part's box through the matrix into its world box, and box widened to hold it.
void part_box_to_world(float box[6], ModelPart* part, const Matrix34& matrix);
// The node's object is the alien; its extra word a mask of the parts it draws (0: all).
void alien_draw_model(DisplayNode* node);
void alien_draw_sprite(DisplayNode* node);
// Outside an arena draw: the model posed from the alien's position, heading, pitch and
// scale alone (no roll, boxes or screen rectangle) and drawn at once with its materials.
void alien_draw_posed(AlienRecord* alien);
// The model of an alien model node's owner.
AlienModel* alien_node_model(const DisplayNode* node);
