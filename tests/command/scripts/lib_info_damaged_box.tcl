# A library whose index "info" gives a stored cell an empty, inverted or
# flat box is refused when it is read: loading the whole library and the
# working area report the damage and change no file of the library. Such a
# cell is never left out silently. From the sound library the leaf placed in
# top gives its 100 x 100 square on layer 1.
fconfigure stdout -buffering line
source [file join [lindex $argv 1] ops_layout.tcl]
package require velmar

gds_write a.gds {
  {leaf {{box 1 0 0 0 100 100}}}
  {top {{box 2 0 0 0 500 500} {sref leaf 200 200 0 0}}}
}
make_library lib a.gds

proc slurp {path} {
  set f [open $path rb]
  set data [read $f]
  close $f
  return $data
}

# Offset in the index of the box of the cell record holding the given box:
# a 16-byte head, the roots, the layer keys, then records of 30 bytes.
proc boxOffset {data box} {
  binary scan $data @16i roots
  set at [expr {20 + 4 * $roots}]
  binary scan $data @${at}i layers
  set at [expr {$at + 4 + 4 * $layers}]
  binary scan $data @${at}i count
  incr at 4
  for {set i 0} {$i < $count} {incr i} {
    binary scan $data @${at}iiii x1 y1 x2 y2
    if {[list $x1 $y1 $x2 $y2] eq $box} { return $at }
    incr at 30
  }
  error "no cell record with box $box"
}

# Loads the whole library in dir, then gathers layer 1 over top.
proc run {api dir} {
  API $api
  $api OpenLibrary $dir 0
  puts "== LoadLibraryAll: [$api LoadLibraryAll 0]"
  set area [$api SetArea top 0 0 0 0]
  puts "== SetArea: $area"
  if {$area} {
    file delete area.txt
    $api SavePoly [$api OR 1 0] 0 area.txt
    puts "== layer 1 over top: [poly_summary area.txt]"
  }
  $api CloseLibrary
}

set info [slurp lib/info]
run sound lib

set leaf [boxOffset $info {0 0 100 100}]
set damages {
  empty      {2147483647 2147483647 -2147483648 -2147483648}
  inverted-x {100 0 0 100}
  inverted-y {0 100 100 0}
  zero-width {50 0 50 100}
}
foreach {name box} $damages {
  puts "=== leaf box $name: $box"
  file delete -force $name
  file copy lib $name
  set f [open $name/info wb]
  puts -nonewline $f [string replace $info $leaf [expr {$leaf + 15}] \
    [binary format i4 $box]]
  close $f
  set before {}
  foreach file [lsort [glob -directory $name *]] { lappend before [slurp $file] }
  run api_$name $name
  set after {}
  foreach file [lsort [glob -directory $name *]] { lappend after [slurp $file] }
  puts "== library files unchanged: [expr {$before eq $after}]"
}
