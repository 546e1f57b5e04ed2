;; Hatch patterns shipped with the program.
;; A pattern is a header line "*NAME,description" and one line per family of parallel lines:
;; angle (degrees), origin x, origin y, offset along the line, offset across it, then at most
;; six dash lengths (dash > 0, gap < 0, dot 0). A line ending in a comma goes on below.
*LINES,Parallel lines
0, 0,0, 0,0.125
*DIAGONAL,Lines at 45 degrees
45, 0,0, 0,0.125
*GRID,Square grid
0, 0,0, 0,0.125
90, 0,0, 0,0.125
*CROSSHATCH,Diagonal grid
45, 0,0, 0,0.125
135, 0,0, 0,0.125
*BRICKS,Brick courses
0, 0,0, 0,0.25
90, 0,0, 0.25,0.25, 0.25,-0.25
*DASHES,Dashed lines
0, 0,0, 0.125,0.125, 0.125,-0.0625
*DOTS,Rows of dots
0, 0,0, 0.0625,0.125, 0,-0.125
*STEEL,Steel section
45, 0,0, 0,0.125
45, 0,0.0625, 0,0.125
*EARTH,Earth, long and short strokes
0, 0,0, 0.25,0.25,
   0.25,-0.25
90, 0.0625,0, 0.25,0.25, 0.1875,-0.3125
*HONEY,Honeycomb
0, 0,0, 0.1875,0.108253175, 0.125,-0.25
120, 0,0, 0.1875,0.108253175, 0.125,-0.25
60, 0.125,0, 0.1875,0.108253175, 0.125,-0.25
