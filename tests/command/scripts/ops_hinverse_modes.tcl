# HInverse of top, read back flat over top's box: the box less the two
# squares, 1100 * 1100 - 2 * 100 * 100 = 1190000, whatever the mode or the
# split size on this layout.
# - Modes: every negative mode acts as mode 0 (the cell's own shapes are
#   subtracted as well), every mode from 1 up alike, the largest int
#   included (its mode + 1 must not overflow).
# - Split sizes below the 100 nm grid step tile at that step, so splitSize
#   1 gives the inverse of splitSize 100 and of no splitting.
#
# Layout: two_cells_gds (ops_layout.tcl), top's box (0,0)-(1100,1100).
fconfigure stdout -buffering line
source [file join [lindex $argv 1] ops_layout.tcl]
package require velmar
two_cells_gds cells.gds

# One inverse in a library of its own; split "" keeps the default.
proc inverse {mode split} {
  set n [incr ::n]
  make_library lib$n cells.gds
  API a$n
  a$n OpenLibrary lib$n 0
  a$n SetArea top 0 0 0 0
  if {$split ne ""} { Tech_splitSize_set [a$n cget -tech] $split }
  a$n HInverse 20 0 $mode
  set f inverse$n.txt
  a$n SavePoly [a$n OR 20 0] 0 $f
  puts "mode $mode[expr {$split eq "" ? "" : ", splitSize $split"}]: [poly_summary $f]"
  a$n CloseLibraries
}

set n 0
foreach mode {0 -1 1 2 2147483647} { inverse $mode "" }
foreach split {0 100 1} { inverse 0 $split }
