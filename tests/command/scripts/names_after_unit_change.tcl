# The cell names of a stored library survive an edit or a layout read that
# comes after ChangeDBUnit (which reads the info file without the names),
# and an edit refuses to run when the names file cannot be read, leaving
# the library's files as they were. Every velmar run is a child process;
# the names are read back by a new process.
package require velmar
set scripts [lindex $argv 1]
source [file join $scripts .. .. .. examples gdsgen.tcl]
source [file join $scripts child_helpers.tcl]

gdsgen::begin LIB
gdsgen::structure leaf
gdsgen::rect 1 0 0 0 30 40
gdsgen::endstructure
gdsgen::structure top
gdsgen::rect 1 0 0 0 100 50
gdsgen::sref leaf 200 0
gdsgen::endstructure
gdsgen::write base.gds
gdsgen::begin MORE
gdsgen::structure extra
gdsgen::rect 2 0 0 0 10 10
gdsgen::endstructure
gdsgen::write more.gds

# A fresh copy of the stored library in lib.
proc freshLibrary {} {
  file delete -force lib
  file mkdir lib
  run {API a; a OpenLibrary lib 0; a LoadGds base.gds 0 ""; a UpdateLibrary; a CloseLibrary}
}

# The cell names of lib, read back by a new process, and the cell that
# the name top leads to.
proc storedNames {} {
  set out [run {
    API a
    a OpenLibrary lib 0
    a SetArea top 0 0 0 0
    set names {}
    for {set i 0} {$i < [a TotalCell]} {incr i} {lappend names "$i=[a GetCellName $i]"}
    puts "= names: $names; top is [a GetCellId top], leaf is [a GetCellId leaf]"
    a CloseLibrary
  }]
  return [join [lsearch -all -inline [split $out \n] {= *}] \n]
}

puts "== after ChangeDBUnit, an edit and an update"
foreach {title edit} {
  CreateCell {a CreateCell added}
  RenameCell {a RenameCell leaf leaf2}
  AddInstance {a AddInstance leaf top 500 0 0}
  LoadGds {a LoadGds more.gds 0 ""}
} {
  freshLibrary
  lassign [childRun child.tcl "a OpenLibrary lib 0\na ChangeDBUnit 1\nputs \"--- ready\"\n$edit\na UpdateLibrary\na CloseLibrary"] status out
  puts "$title: exit status $status"
  puts [storedNames]
}

puts "== an unreadable names file refuses the edit"
foreach {title edit} {
  CreateCell {a CreateCell added}
  RenameCell {a RenameCell leaf leaf2}
  AddInstance {a AddInstance leaf top 500 0 0}
  RemoveCell {a RemoveCell leaf top}
} {
  freshLibrary
  # The names file loses its last line.
  set f [open lib/names r]; set text [read $f]; close $f
  set f [open lib/names w]; puts -nonewline $f [join [lrange [split $text \n] 0 end-2] \n]; close $f
  set before {}
  foreach name [lsort [glob -tails -directory lib *]] {
    set f [open lib/$name rb]; lappend before $name [read $f]; close $f
  }
  lassign [childRun child.tcl "a OpenLibrary lib 0\na SetArea top 0 0 0 0\nputs \"--- ready\"\n$edit\na UpdateLibrary"] status out
  set after {}
  foreach name [lsort [glob -tails -directory lib *]] {
    set f [open lib/$name rb]; lappend after $name [read $f]; close $f
  }
  puts "$title: exit status $status"
  puts [string trimright $out]
  puts "  library files unchanged: [expr {$before eq $after}]"
}
