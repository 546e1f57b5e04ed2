#pragma once
// The binary exchange import: BINARYIMPORT (command 75) reads a compact binary file of drawing
// primitives (lines, points, circles, arcs, filled quads, 3D faces, 2D polylines, with layer,
// colour, scale and number-format items between them) and makes each primitive a new entity of
// the drawing, or of a new block definition. The whole import is one undo step: any damage stops
// it with a message naming the byte offset, and everything it added is taken back.
#include <cstddef>
#include <cstdint>

namespace tracery {

// The file's first 19 bytes: 18 characters and a zero byte.
inline constexpr char kExchangeSignature[] = "TRACERY EXCHANGE\r\n";
inline constexpr size_t kExchangeSignatureSize = sizeof kExchangeSignature;  // 19
inline constexpr char kExchangeExtension[] = "exb";
// An angle in integer mode counts millionths of a degree; a bulge in integer mode millionths.
inline constexpr double kExchangeIntegerAngleFactor = 1e-6;
inline constexpr double kExchangeAngleToRadians = 3.14159265358979323846 / 180.0;
inline constexpr double kExchangeIntegerBulgeFactor = 1e-6;

// Item types of the file.
enum ExchangeItem : uint8_t {
  kExchangeEnd = 0,
  kExchangeLine = 1,
  kExchangePoint = 2,
  kExchangeCircle = 3,
  kExchangeArc = 8,
  kExchangeQuad = 9,
  kExchangeQuadVariant = 11,
  kExchangeSequenceEnd = 17,
  kExchangePolyline = 19,
  kExchangeVertex = 20,
  kExchangeLine3 = 21,
  kExchangeFace3 = 22,
  kExchangeScale = 128,
  kExchangeLayer = 129,
  kExchangeLineOn = 130,
  kExchangeQuadOn = 131,
  kExchangeBasePoint = 132,
  kExchangeBulge = 133,
  kExchangeWidths = 134,
  kExchangeNumberMode = 135,
  kExchangeColour = 136,
  kExchangeLine3On = 137,
};

// Imports the file at path. With block_name non-null the entities become the body of a new block
// of that name (which must not exist yet). 0, or -1 after a failure (the messages printed, nothing
// of the file kept; g_input_pending set). A file that cannot be opened is reported and gives -1.
int binary_exchange_import(const char* path, const char* block_name);

// The command's handler (command 75) and its installation.
int binary_exchange_import_command(int number, const char* variable_name);
void install_binary_exchange_import_command();

}  // namespace tracery
