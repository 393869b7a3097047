# Overlap within one layer (RAND1, RAND2) where a shape crosses itself.
# The shape (0,0) (400,0) (400,400) (600,400) (600,200) (200,200) (200,400)
# (0,400) has two arms of count 1, the square (200,200)-(400,400) of count
# 0 between them, and the loop (400,200)-(600,400) running clockwise
# (count -1).
# lobe.gds: the shape on {1 0}, a square over its loop on {2 0}. Neither
# layer overlaps itself: both selections are empty.
# lobe2.gds: each layer holds the shape and the square (300,100)-(500,500),
# which lies over the lower arm in (300,100)-(400,200) and otherwise over
# the counts 0 and -1: each selection is that piece, area 10000.
fconfigure stdout -buffering line
source [file join [lindex $argv 1] ops_layout.tcl]
package require velmar
gds_write lobe.gds {
  {top {
    {poly 1 0 0 0 400 0 400 400 600 400 600 200 200 200 200 400 0 400}
    {box 2 0 500 300 700 500}
  }}
}
gds_write lobe2.gds {
  {top {
    {poly 1 0 0 0 400 0 400 400 600 400 600 200 200 200 200 400 0 400}
    {box 1 0 300 100 500 500}
    {box 2 0 500 300 700 500}
    {poly 2 0 0 0 400 0 400 400 600 400 600 200 200 200 200 400 0 400}
    {box 2 0 300 100 500 500}
    {box 1 0 500 300 700 500}
  }}
}
make_library lib lobe.gds
make_library lib2 lobe2.gds

API a
set t [a cget -tech]
foreach {library expect} {lib "empty" lib2 "the square over the arms"} {
  a OpenLibrary $library 0
  a SetArea top 0 0 0 0
  set db [a Relate 1 0 2 0]
  foreach op {RAND1 RAND2} {
    set layer [a $op $db 0]
    set f [string tolower $op]_$library.txt
    a SavePoly $layer 0 $f
    puts "$library $op ($expect): [poly_summary $f]"
  }
  a CloseLibrary
}
