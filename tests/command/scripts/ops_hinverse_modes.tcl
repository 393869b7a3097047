# HInverse modes: every negative mode acts as mode 0 (the cell's own
# shapes are subtracted as well), every mode from 1 up alike, the largest
# int included (its mode + 1 must not overflow). The inverse is read back
# flat over top's box: the box less the two squares, 1100 * 1100 -
# 2 * 100 * 100 = 1190000, whatever the mode on this layout.
#
# Layout (nm): top places c at (0,0) and has (1000,1000)-(1100,1100) on
# {1 0}; c is (0,0)-(100,100). top's box: (0,0)-(1100,1100).
fconfigure stdout -buffering line
source [file join [lindex $argv 1] ops_layout.tcl]
package require velmar
gds_write cells.gds {
  {top {{sref c 0 0 0 0} {box 1 0 1000 1000 1100 1100}}}
  {c {{box 1 0 0 0 100 100}}}
}

set n 0
foreach mode {0 -1 1 2 2147483647} {
  make_library lib[incr n] cells.gds
  API a$n
  a$n OpenLibrary lib$n 0
  a$n SetArea top 0 0 0 0
  a$n HInverse 20 0 $mode
  set f inverse$n.txt
  a$n SavePoly [a$n OR 20 0] 0 $f
  puts "mode $mode: [poly_summary $f]"
  a$n CloseLibraries
}

