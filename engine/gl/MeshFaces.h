#pragma once
// Which faces of a model are drawn.
//
// Every mesh reader hands its triangles to the stages in one winding: the
// native files, the general-model and OpenFlight readers and the CAD files
// all store a face so that, as its stage sends it to GL, it runs clockwise
// on the screen when seen from outside (the CAD files' own frame is mirrored,
// so their stage turns the rule round; see CADMesh). Every mesh stage culls
// the back faces with `cullBackFaces`, so no model shows its inner faces and
// half of a closed model's triangles never reach the rasteriser.
//
// Reference pictures switch culling off for the whole process: a closed
// model looks the same either way, an inside-out one does not.

namespace meshfaces {

// The winding of a front face in the window.
enum class Front { CounterClockwise, Clockwise };

// Off: every stage draws both sides. On by default.
void setCulling(bool on);
bool culling();

// Enables back-face culling with the given front-face winding (both sides
// when culling is off for the process). The terrain's own state is
// clockwise fronts with culling on; the mesh stages restore it with
// `restoreEngineFaces` when they are done.
void cullBackFaces(Front front = Front::CounterClockwise);
void restoreEngineFaces();

} // namespace meshfaces
