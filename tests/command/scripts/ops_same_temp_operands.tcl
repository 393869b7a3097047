# One temporary layer named as both operands, in every order of the two
# ways of taking it (datatype 0 takes the layer, another datatype copies
# it): each operand gets the layer's geometry, and the layer is left empty
# when either name takes it, kept when both copy it. The booleans gather
# both operands together, ENC one after the other.
#
# Layout (nm): {1 0} the square (0,0)-(100,100), area 10000. T, a copy of
# it, against itself: AND and OR give the square (10000), XOR and DIFF
# nothing (0); ENC with rule 0 finds the square enclosed by itself (0),
# where a missing enclosing layer would report the whole square (10000).
# T afterwards: 0 when either datatype is 0, 10000 when both are 1.
fconfigure stdout -buffering line
source [file join [lindex $argv 1] ops_layout.tcl]
package require velmar
gds_write square.gds {
  {top {{box 1 0 0 0 100 100}}}
}
make_library lib square.gds

API a
a OpenLibrary lib 0
a SetArea top 0 0 0 0

proc area_of {api layer} {
  set f area[incr ::files].txt
  $api SavePoly $layer 0 $f
  return [lindex [poly_summary $f] end]
}

foreach op {AND OR XOR DIFF Enc} {
  foreach {d1 d2} {0 1 1 0 0 0 1 1} {
    set T [a OR 1 0]
    if {$op eq "Enc"} {
      set r [a Enc $T $d1 $T $d2 0 0]
    } else {
      set r [a $op $T $d1 $T $d2]
    }
    puts [format "%-4s T %d T %d: result %s, T left %s" $op $d1 $d2 \
      [area_of a $r] [area_of a $T]]
  }
}
