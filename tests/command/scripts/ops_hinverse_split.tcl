# HInverse of top, split into tiles: split sizes below the 100 nm grid
# step tile at that step, so splitSize 1 gives the inverse of splitSize 100
# and of no splitting, read back flat over top's box: the box less the two
# squares, 1100 * 1100 - 2 * 100 * 100 = 1190000.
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
foreach s {0 100 1} {
  make_library lib[incr n] cells.gds
  API a$n
  a$n OpenLibrary lib$n 0
  a$n SetArea top 0 0 0 0
  Tech_splitSize_set [a$n cget -tech] $s
  a$n HInverse 20 0 0
  set f inverse$n.txt
  a$n SavePoly [a$n OR 20 0] 0 $f
  puts "mode 0, splitSize $s: [poly_summary $f]"
  a$n CloseLibraries
}
