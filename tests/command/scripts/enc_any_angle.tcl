# ENC of a slanted layer through the shell: a shape whose edge passes a
# concave corner of the enclosing layer 0.56 nm on the outer side leaves the
# layer and is reported whole; the same shape passing exactly through the
# corner lies inside and is not. Amount 0 reports only the shapes outside;
# amount 19 adds the margin regions of the shape that lies inside.
#
# Layout (nm): {1 0} the boxes (83,48)-(122,129) and (34,80)-(102,169),
# whose union has the concave corner (83,80), and the same 200 to the
# right; {2 0} the quadrilateral (62,143) (59,149) (42,84) (87,79), whose
# lower edge runs at y = 79.44 at x = 83, and (262,143) (259,149) (238,85)
# (292,79), whose lower edge passes through (283,80).
fconfigure stdout -buffering line
set scripts [lindex $argv 1]
source [file join $scripts ops_layout.tcl]
package require velmar
gds_write enc.gds {
  {top {{box 1 0 83 48 122 129} {box 1 0 34 80 102 169}
        {box 1 0 283 48 322 129} {box 1 0 234 80 302 169}
        {poly 2 0 62 143 59 149 42 84 87 79}
        {poly 2 0 262 143 259 149 238 85 292 79}}}
}
make_library lib enc.gds

API a
a OpenLibrary lib 0
a SetArea top 0 0 0 0
foreach {what amount} {{outside only} 0 {rule 19} 19} {
  set layer [API_Enc a 2 0 1 0 $amount 2]
  set f enc$amount.txt
  a SavePoly $layer 0 $f
  puts "ENC {2 0} {1 0} $amount ($what): [poly_summary $f]"
  foreach pts [polygonFileRings $f] {
    if {[llength $pts] == 8 && [lsort -integer [list {*}$pts]] eq
        [lsort -integer {62 143 59 149 42 84 87 79}]} {
      puts "  the shape leaving the layer, whole: $pts"
    }
  }
}
a ReportCount
a CloseLibraries
