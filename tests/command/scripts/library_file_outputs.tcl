# Commands that write a file the script names refuse a file that an open
# library keeps in its directory ("names", "info", "parents", "texts",
# "opt", the cell data files "db<N>", compressed or not), in any slot and
# however the path reaches it: relative or absolute, through "." and "..",
# through a symbolic link to the directory or to the file, through a hard
# link to the file under another name in any directory. Each refusal
# prints its error line and writes nothing: afterwards the library files
# hold the same bytes and the libraries read back whole. Other files in a
# library directory are written as before. An empty library name is
# refused too, and the slot keeps its library.
#
# Layout: two_cells_gds (ops_layout.tcl): 2 polygons on {1 0}, area 20000.
fconfigure stdout -buffering line
set scripts [lindex $argv 1]
source [file join $scripts ops_layout.tcl]
source [file join $scripts child_helpers.tcl]
package require velmar

two_cells_gds cells.gds
make_library lib cells.gds
make_library lib2 cells.gds
file mkdir sub
file link -symbolic linked lib
file link -symbolic alias lib/names
# Tcl links only to existing files.
exec ln -s lib/db9 dangling

# Every file of both libraries with its bytes.
proc snapshot {} {
  set all {}
  foreach f [lsort [concat [glob lib/*] [glob lib2/*]]] {
    set in [open $f rb]
    lappend all $f [read $in]
    close $in
  }
  return $all
}
set before [snapshot]
puts "library files: [dict keys $before]"

# Hard links to library files, in another directory and in the library
# directory under another name (made after the snapshot: the library files
# are compared through their own names).
file link -hard hard_names lib/names
file link -hard sub/db1 lib/db1
file link -hard lib/names.old lib/names
file link -hard lib/data lib/db1
file link -hard sub/lib2_info lib2/info
file link -symbolic to_hard sub/db1

set wd [pwd]
# The refused paths: a kind of library file and a way to name it.
set refused [list lib/names ./lib/info $wd/lib/parents sub/../lib/db1 \
  linked/db1 lib/texts lib//opt lib/info.gz lib/db7.gz lib/db65535 \
  alias dangling $wd/lib2/names ./lib2/db1 \
  hard_names sub/db1 lib/names.old lib/data sub/lib2_info to_hard]

lassign [childRun refuse.tcl "
  a OpenLibrary lib 0
  a SetArea top 0 0 0 0
  \[a cget -tech] configure -reportDegree 0
  a SetLibrary 4
  a OpenLibrary ./lib2/ 0
  a SetLibrary 0
  set t \[a OR 1 0]
  puts {--- ready}
  foreach path [list $refused] {
    puts \"== \$path\"
    puts \"OpenLog: \[a OpenLog \$path]\"
    a SetTempDB \$path
    a AppendBinaries \$path cells.gds
    puts \"SavePoly: \[a SavePoly \$t 0 \$path]\"
  }
  puts {== the temporary database named before its library was opened}
  a SetLibrary 5
  a SetTempDB lib3/db1
  file mkdir lib3
  a OpenLibrary lib3 0
  a OpenTempDB
  a SetLibrary 0
  puts {== other files in a library directory}
  a AppendBinaries lib/extra.bin cells.gds
  puts \"SavePoly: \[a SavePoly \$t 0 lib/result.txt]\"
  puts {== an empty library name}
  puts \"OpenLibrary: \[a OpenLibrary {} 0]\"
  puts \"slot 0: \[a GetLibraryPath 0], area \[a GetPureAreaX2]\"
  a CloseLibraries
"] status out
puts "status $status"
puts [string map [list $wd <WD>] $out]
# The result kept through the refused SavePoly calls, and the other files.
puts "result: [poly_summary lib/result.txt]"
puts "extra.bin is cells.gds: [expr {[file size lib/extra.bin] == [file size cells.gds]}]"
file delete lib/extra.bin lib/result.txt lib/names.old lib/data

puts "library files unchanged: [expr {[snapshot] eq $before}]"
foreach dir {lib lib2} {
  lassign [childRun read.tcl "
    a OpenLibrary $dir 0
    a SetArea top 0 0 0 0
    puts {--- ready}
    puts \"$dir: \[a SavePoly \[a OR 1 0] 0 back.txt]\"
  "] status out
  puts "$out, [poly_summary back.txt]"
}
