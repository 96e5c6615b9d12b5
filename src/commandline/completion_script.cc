/*
 * Turns a program's command table into the text of a shell completion script. tables() flattens
 * the visible commands into string maps, which the bash and zsh builders print as associative
 * arrays in front of a fixed engine; filled() then puts the program's names into the engine's
 * markers. The fish builder takes only the command list and the options with values from those
 * maps and walks the program again, because fish wants a separate complete line with its own
 * condition for each offer. The keys and kind names are a contract between the C++ code and the
 * shell code inside the strings, so both sides must change together.
 */
#include "commandline/completion_script.h"

#include <map>
#include <optional>
#include <sstream>

#include "base/text.h"
#include "library/document_model.h"

namespace pendro::commandline {

namespace {

// Each script is a fixed engine around tables of the program's commands.
// The engine scans the words before the cursor for the command, its
// arguments so far, a pending option value and --library (so that ids come
// from the library named on the line); the tables say what each option and
// argument takes. The tables' keys are "<command> <option>" for options and
// "<command> <n>" for the n-th argument (from 1).

std::string kindName(ValueKind kind) {
  // The case statements in the bash and zsh engines compare these words literally, so a new or
  // renamed kind needs a branch there as well. number, date and text have none: bash then offers
  // nothing and zsh returns 1.
  switch (kind) {
    case ValueKind::none:
      return "none";
    case ValueKind::file:
      return "file";
    case ValueKind::folder:
      return "folder";
    case ValueKind::id:
      return "id";
    case ValueKind::category:
      return "category";
    case ValueKind::words:
      return "words";
    case ValueKind::number:
      return "number";
    case ValueKind::date:
      return "date";
    case ValueKind::text:
      return "text";
  }
  return "text";
}

// The file name extensions of a pattern "*.pdf *.xml".
std::vector<std::string> extensions(const std::string& pattern) {
  std::vector<std::string> out;
  std::istringstream in(pattern);
  std::string glob;
  while (in >> glob) {
    // "*.pdf" gives "pdf". A part that does not begin with "*." is dropped, so a pattern made only
    // of such parts ends up with no extensions at all.
    if (glob.rfind("*.", 0) == 0) out.push_back(glob.substr(2));
  }
  return out;
}

// The pattern for the shell: bash globs, one per extension, letter case
// spelt out; a zsh glob; a fish (PCRE) expression.
std::string shellPattern(const std::string& pattern, Shell shell) {
  std::vector<std::string> exts = extensions(pattern);
  // An empty result means no filter: the engines and fishCompletion test for it and then offer
  // files of every name.
  if (exts.empty()) return "";
  switch (shell) {
    case Shell::bash: {
      std::vector<std::string> globs;
      for (const std::string& e : exts) {
        std::string glob = "*.";
        for (char c : e) {
          bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          // Setting bit 0x20 of an ASCII letter gives the small one and clearing it the capital,
          // so "*.pdf" becomes "*.[pP][dD][fF]". Digits and other characters must not go through
          // this, as the bit would turn them into something else.
          glob += letter ? std::string("[") + char(c | 0x20) + char(c & ~0x20) + "]"
                         : std::string(1, c);
        }
        globs.push_back(glob);
      }
      return text::join(globs, " ");
    }
    case Shell::zsh:
      // (#i) makes the rest of the glob ignore letter case; "*.pdf *.xml" becomes (#i)*.(pdf|xml).
      // The flag belongs to zsh's extended globbing, which its completion system turns on for
      // completion functions.
      return "(#i)*.(" + text::join(exts, "|") + ")";
    case Shell::fish:
      return "(?i)\\.(" + text::join(exts, "|") + ")$";
  }
  return "";
}

// Single-quoted for all three shells (a ' inside closes, escapes, reopens;
// fish takes \' inside quotes instead).
std::string quoted(const std::string& s, Shell shell) {
  std::string out = "'";
  // For bash and zsh a backslash between single quotes is an ordinary character, but fish lets it
  // escape a quote or another backslash, so there it is doubled. The text it's comes out as
  // 'it'\''s' for bash and zsh and as 'it\'s' for fish.
  for (char c : s) {
    if (c == '\'')
      out += shell == Shell::fish ? "\\'" : "'\\''";
    else if (c == '\\' && shell == Shell::fish)
      out += "\\\\";
    else
      out += c;
  }
  return out + "'";
}

// What the tables hold, in the order of the command table.
struct Tables {
  // Only this list keeps the table's order, which is the order the fish and zsh scripts write the
  // commands in. The maps below are sorted by key, so the same program always gives the same
  // script.
  std::vector<std::pair<std::string, std::string>> commands;  // name, description
  std::map<std::string, std::string> options;                 // command → "--a --b"
  std::map<std::string, std::string> values;                  // "cmd --opt" → kind
  std::map<std::string, std::string> choices;                 // key → "w1 w2"
  std::map<std::string, std::string> arguments;               // command → "id text+"
  std::map<std::string, std::string> patterns;                // key → the program's pattern
};

Tables tables(const Program& program) {
  Tables t;
  for (const CommandSyntax& c : program.commands) {
    // Nothing of a hidden command enters the maps, neither its name nor its options and arguments.
    if (c.hidden) continue;
    // A command with several usage lines is described by the first; one without any gets an empty
    // description.
    t.commands.emplace_back(c.name, c.usage.empty() ? "" : c.usage.front().description);
    std::vector<std::string> names;
    for (const Option& o : c.options) {
      names.push_back(o.name);
      const std::string key = c.name + " " + o.name;
      if (o.value != ValueKind::none) {
        // An option has an entry only if it takes a value, because the engines read a missing
        // entry as a flag and would otherwise swallow the next word as its value. The second key
        // starts with a space since "$cmd $w" does so while no command has been seen, as in "
        // --times". If several commands share the option, the last one's kind stays under that
        // key.
        t.values[key] = kindName(o.value);
        // Before the command word, a value option of any command takes its value.
        t.values[" " + o.name] = kindName(o.value);
      }
      if (!o.words.empty()) t.choices[key] = text::join(o.words, " ");
      // This pattern is for the command's file arguments, not for the option itself. The bash and
      // zsh engines remember it when they pass the option before the cursor and prefer it to the
      // argument's own pattern.
      if (!o.argumentPattern.empty()) t.patterns[key] = o.argumentPattern;
    }
    if (!names.empty()) t.options[c.name] = text::join(names, " ");
    std::vector<std::string> kinds;
    for (size_t i = 0; i < c.arguments.size(); ++i) {
      const Argument& a = c.arguments[i];
      // The + says that the argument may go on repeating. The bash and zsh engines look for it on
      // the last kind only, and only once the listed kinds are used up, so a repeated argument has
      // to be the last one.
      kinds.push_back(kindName(a.kind) + (a.repeated ? "+" : ""));
      // The index counts from 0 and the key from 1, so the first argument of copy is "copy 1".
      const std::string key = c.name + " " + std::to_string(i + 1);
      if (!a.words.empty()) t.choices[key] = text::join(a.words, " ");
      if (!a.pattern.empty()) t.patterns[key] = a.pattern;
    }
    // A command without arguments gets no entry; the engines then read an empty list and offer
    // nothing after its name.
    if (!kinds.empty()) t.arguments[c.name] = text::join(kinds, " ");
  }
  return t;
}

// The shells split this list at spaces again, so the raw value of a category must not contain one.
std::string categories() {
  std::vector<std::string> names;
  for (DocumentCategory c : allDocumentCategories()) names.emplace_back(rawValue(c));
  return text::join(names, " ");
}

// Function and variable names are built from the result. A fish variable cannot have a hyphen in
// its name, so my-prog becomes my_prog.
std::string identifier(const std::string& name) { return text::replaceAll(name, "-", "_"); }

// Replaces every "@KEY@" of `text`.
std::string filled(std::string text, const std::map<std::string, std::string>& values) {
  // The keys are handled one after another in sorted order, so a value that contained the marker
  // of a later key would be filled in as well. Other @ signs, such as those in ${library[@]}, stay
  // because only a whole marker matches.
  for (const auto& [key, value] : values) {
    const std::string marker = "@" + key + "@";
    // The search goes on behind the inserted text; starting again at the same place would never
    // end if a value contained its own marker.
    for (size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
      text.replace(at, marker.size(), value);
  }
  return text;
}

std::string bashTable(const std::string& name, const std::map<std::string, std::string>& entries,
                      bool patterns = false) {
  // The entries come out as ['copy']='--times --tag --json'. The array is local to the completion
  // function and is therefore built anew on each call. With patterns set, the values are
  // translated into bash globs first.
  std::string s = "    local -A " + name + "=(\n";
  for (const auto& [key, value] : entries)
    s += "        [" + quoted(key, Shell::bash) +
         "]=" + quoted(patterns ? shellPattern(value, Shell::bash) : value, Shell::bash) + "\n";
  return s + "    )\n";
}

// This text starts inside the function that bashScript opens, and its first closing brace at the
// left margin ends that function; the lists and tables it reads must already be declared there.
// The loop replays the words before the cursor. For "prog copy --times 3 a" and a new word, copy
// becomes cmd, --times becomes pending, 3 clears it and a raises n to 1. The only kind of copy is
// "file+", so n is past the list, the + applies and the key is again "copy 1".
const char* const kBashEngine = R"engine(    local cur=${COMP_WORDS[COMP_CWORD]}
    local i w cmd= n=0 pending= only_words= pattern= kind= key=
    local -a library=()
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if [[ -n $pending ]]; then
            [[ $pending == --library ]] && library=(--library "$(@HELPER@_dequote "$w")")
            pending=
            continue
        fi
        if [[ -z $only_words && $w == -?* ]]; then
            if [[ $w == -- ]]; then
                only_words=1
            elif [[ $w == --*=* ]]; then
                [[ ${w%%=*} == --library ]] && library=(--library "$(@HELPER@_dequote "${w#*=}")")
            else
                [[ -n ${patterns["$cmd $w"]} ]] && pattern=${patterns["$cmd $w"]}
                [[ $w == --library || -n ${values["$cmd $w"]} ]] && pending=$w
            fi
            continue
        fi
        if [[ -z $cmd ]]; then cmd=$w; else ((n++)); fi
    done

    if [[ -z $pending && -z $only_words && $cur == --*=* ]]; then
        pending=${cur%%=*}
        cur=${cur#*=}
    fi
    if [[ -n $pending ]]; then
        key="$cmd $pending"
        kind=${values[$key]}
        [[ $pending == --library ]] && kind=folder
    elif [[ -z $only_words && $cur == -* && $cur != - ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--library --help --version ${options[$cmd]}" -- "$cur")
        return
    elif [[ -z $cmd ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    else
        local -a kinds
        read -ra kinds <<<"${arguments[$cmd]}"
        ((${#kinds[@]})) || return
        if ((n < ${#kinds[@]})); then
            kind=${kinds[n]}
            key="$cmd $((n + 1))"
        elif [[ ${kinds[-1]} == *+ ]]; then
            kind=${kinds[-1]}
            key="$cmd ${#kinds[@]}"
        else
            return
        fi
        kind=${kind%+}
        [[ $kind == file && -n $pattern ]] || pattern=${patterns[$key]}
    fi

    case $kind in
        words)
            mapfile -t COMPREPLY < <(compgen -W "${choices[$key]}" -- "$cur") ;;
        category)
            mapfile -t COMPREPLY < <(compgen -W "$categories" -- "$cur") ;;
        id)
            local program=@IDS_PROGRAM@
            [[ ${COMP_WORDS[0]} == */* ]] && program=${COMP_WORDS[0]%/*}/$program
            mapfile -t COMPREPLY < <(compgen -W "$("$(@HELPER@_dequote "$program")" "${library[@]}" @COMPLETE@ ids 2>/dev/null | cut -f1)" -- "$cur") ;;
        folder)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        file)
            compopt -o filenames 2>/dev/null
            if [[ -z $pattern ]]; then
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            else
                local -a globs
                local glob
                read -ra globs <<<"$pattern"
                mapfile -t COMPREPLY < <(
                    for glob in "${globs[@]}"; do compgen -f -X "!$glob" -- "$cur"; done
                    compgen -d -- "$cur")
            fi ;;
    esac
}

# A word as the shell would take it: a leading ~ is the home folder, quotes
# and backslashes go.
@HELPER@_dequote() {
    local v=$1
    [[ $v == \~* ]] && v=$HOME${v:1}
    v=${v//\\/}
    v=${v#[\"\']}
    v=${v%[\"\']}
    printf '%s\n' "$v"
}
complete -F @FUNCTION@ @NAME@
)engine";

std::string bashScript(const Program& program, const std::string& idsProgram) {
  Tables t = tables(program);
  // compgen -W takes one list of words split at spaces, so the descriptions are left out here and
  // help is added to the names.
  std::vector<std::string> commands;
  for (const auto& [name, description] : t.commands) commands.push_back(name);
  commands.push_back("help");
  // For my-prog the completion function is _my_prog. The helper gets one more underscore,
  // __my_prog_dequote, so that the two cannot collide.
  const std::string function = "_" + identifier(program.name);
  std::string s = "# bash completion for " + program.name +
                  "                                -*- shell-script -*-\n"
                  "# Written by the build from the program's command table.\n\n" +
                  function + "() {\n" +
                  "    local commands=" + quoted(text::join(commands, " "), Shell::bash) +
                  "\n    local categories=" + quoted(categories(), Shell::bash) + "\n";
  // The tables have to come before the engine, which reads them as locals of the same function.
  // Only the last one holds file patterns and needs the translation.
  s += bashTable("options", t.options) + bashTable("values", t.values) +
       bashTable("choices", t.choices) + bashTable("arguments", t.arguments) +
       bashTable("patterns", t.patterns, true);
  return s + filled(kBashEngine, {{"HELPER", "_" + function},
                                  {"FUNCTION", function},
                                  {"NAME", program.name},
                                  {"IDS_PROGRAM", idsProgram},
                                  {"COMPLETE", kCompletionCommand}});
}

std::string zshTable(const std::string& name, const std::map<std::string, std::string>& entries,
                     bool patterns = false) {
  // zsh fills an associative array from a flat list in which keys and values alternate. The quotes
  // around each value matter even when it is empty: without '' the word would vanish and the list
  // would shift by one.
  std::string s = "  local -A " + name + "\n  " + name + "=(\n";
  for (const auto& [key, value] : entries)
    s += "    " + quoted(key, Shell::zsh) + " " +
         quoted(patterns ? shellPattern(value, Shell::zsh) : value, Shell::zsh) + "\n";
  return s + "  )\n";
}

// Works like the bash engine, but zsh counts from 1: words[1] is the program, the scan starts at 2
// and argument n is kinds[n + 1]. compset -P '*=' takes the option's name off the current word so
// that matches are compared with the value alone. Colons in a document's name are escaped because
// _describe separates the id from its description at a colon. The call in the last line is needed
// because zsh runs the whole file on first use, which would otherwise only define the function.
const char* const kZshEngine =
    R"engine(  local i w cmd= n=0 pending= only_words= pattern= kind= key= cur=${words[CURRENT]}
  local -a library
  for ((i = 2; i < CURRENT; i++)); do
    w=${words[i]}
    if [[ -n $pending ]]; then
      [[ $pending == --library ]] && library=(--library ${~${(Q)w}})
      pending=
      continue
    fi
    if [[ -z $only_words && $w == -?* ]]; then
      if [[ $w == -- ]]; then
        only_words=1
      elif [[ $w == --*=* ]]; then
        [[ ${w%%=*} == --library ]] && library=(--library ${~${(Q)${w#*=}}})
      else
        [[ -n ${patterns[$cmd $w]} ]] && pattern=${patterns[$cmd $w]}
        [[ $w == --library || -n ${values[$cmd $w]} ]] && pending=$w
      fi
      continue
    fi
    if [[ -z $cmd ]]; then cmd=$w; else (( n++ )); fi
  done

  if [[ -z $pending && -z $only_words && $cur == --*=* ]]; then
    pending=${cur%%=*}
    compset -P '*='
  fi
  if [[ -n $pending ]]; then
    key="$cmd $pending"
    kind=${values[$key]}
    [[ $pending == --library ]] && kind=folder
  elif [[ -z $only_words && $cur == -* && $cur != - ]]; then
    local -a opts
    opts=(--library --help --version ${=options[$cmd]})
    compadd -a opts
    return
  elif [[ -z $cmd ]]; then
    _describe -t commands Befehl commands
    return
  else
    local -a kinds
    kinds=(${=arguments[$cmd]})
    (( ${#kinds} )) || return 1
    if (( n < ${#kinds} )); then
      kind=${kinds[n + 1]}
      key="$cmd $((n + 1))"
    elif [[ ${kinds[-1]} == *+ ]]; then
      kind=${kinds[-1]}
      key="$cmd ${#kinds}"
    else
      return 1
    fi
    kind=${kind%+}
    [[ $kind == file && -n $pattern ]] || pattern=${patterns[$key]}
  fi

  case $kind in
    words)
      local -a values_of
      values_of=(${=choices[$key]})
      compadd -a values_of ;;
    category)
      local -a values_of
      values_of=(${=categories})
      compadd -a values_of ;;
    id)
      local program=@IDS_PROGRAM@ line
      [[ ${words[1]} == */* ]] && program=${~${(Q)words[1]}:h}/$program
      local -a ids
      for line in ${(f)"$(_call_program ids ${(q)program} ${(q)library} @COMPLETE@ ids 2>/dev/null)"}; do
        ids+=("${line%%$'\t'*}:${${line#*$'\t'}//:/\\:}")
      done
      _describe -t ids Dokument ids ;;
    folder)
      _files -/ ;;
    file)
      if [[ -n $pattern ]]; then _files -g $pattern; else _files; fi ;;
    *)
      return 1 ;;
  esac
}

@FUNCTION@ "$@"
)engine";

std::string zshScript(const Program& program, const std::string& idsProgram) {
  Tables t = tables(program);
  const std::string function = "_" + identifier(program.name);
  // compinit looks for #compdef in the first line of the file, so nothing may be written before
  // it.
  std::string s = "#compdef " + program.name + "\n# zsh completion for " + program.name +
                  ", written by the build from the program's command table.\n\n" + function +
                  "() {\n  local -a commands\n  commands=(\n";
  // _describe splits each entry at the colon into the word and its description, as in
  // copy:kopieren, so a command's name must not contain one.
  for (const auto& [name, description] : t.commands)
    s += "    " + quoted(name + ":" + description, Shell::zsh) + "\n";
  s += "  )\n  local categories=" + quoted(categories(), Shell::zsh) + "\n";
  s += zshTable("options", t.options) + zshTable("values", t.values) +
       zshTable("choices", t.choices) + zshTable("arguments", t.arguments) +
       zshTable("patterns", t.patterns, true);
  // The zsh engine has just these three markers. A new one needs an entry here, or it stays in the
  // script as it is.
  return s + filled(kZshEngine, {{"FUNCTION", function},
                                 {"IDS_PROGRAM", idsProgram},
                                 {"COMPLETE", kCompletionCommand}});
}

// The fish engine: __X_position prints the command ("-" before it), the
// number of its arguments before the cursor and whether an option's value
// is due (1) or not (0); the completions below hang on it.
const char* const kFishEngine = R"engine(
function @HELPER@_takes_value --argument-names command option
    test "$option" = --library; and return 0
    test "$command" = -; and set command ''
    contains -- (string trim -- "$command $option") $@HELPER@_values
end

function @HELPER@_position
    set -l cmd -
    set -l n 0
    set -l pending 0
    set -l only_words 0
    for w in (commandline -opc)[2..-1]
        if test $pending = 1
            set pending 0
            continue
        end
        if test $only_words = 0; and string match -qr -- '^-.' $w
            if test "$w" = --
                set only_words 1
            else if not string match -q -- '*=*' $w; and @HELPER@_takes_value $cmd $w
                set pending 1
            end
            continue
        end
        if test $cmd = -
            set cmd $w
        else
            set n (math $n + 1)
        end
    end
    echo $cmd
    echo $n
    echo $pending
end

# True when the cursor stands at argument $number (from 1; "3+": the third
# or later) of $command; "-" for the command word itself.
function @HELPER@_at --argument-names command number
    set -l position (@HELPER@_position)
    test "$position[3]" = 0; or return 1
    test "$position[1]" = "$command"; or return 1
    test "$command" = -; and return 0
    set -l next (math $position[2] + 1)
    if string match -q -- '*+' $number
        test $next -ge (string replace + '' -- $number)
    else
        test $next -eq $number
    end
end

function @HELPER@_command_is --argument-names command
    set -l position (@HELPER@_position)
    test "$position[1]" = "$command"
end

# The ids of the library on the command line, each with its name.
function @HELPER@_ids
    set -l tokens (commandline -opc)
    set -l library
    for i in (seq 2 (count $tokens))
        if test "$tokens[$i]" = --library
            set library --library $tokens[(math $i + 1)]
        else if string match -q -- '--library=*' $tokens[$i]
            set library $tokens[$i]
        end
    end
    set -l program @IDS_PROGRAM@
    string match -q -- '*/*' $tokens[1]; and set program (dirname -- $tokens[1])/$program
    $program $library @COMPLETE@ ids 2>/dev/null
end

# Folders, and the files whose names match the expression $pattern.
function @HELPER@_files --argument-names pattern
    for f in (__fish_complete_path (commandline -ct))
        set -l path (string split -m1 \t -- $f)[1]
        if string match -q -- '*/' $path; or string match -qr -- $pattern $path
            echo $f
        end
    end
end

complete -c @NAME@ -f
complete -c @NAME@ -l library -d 'Die Bibliothek' -xa '(__fish_complete_directories)'
complete -c @NAME@ -l help -d 'Hilfe'
complete -c @NAME@ -l version -d 'Version'
)engine";

// The fish arguments that offer the values of `kind` from a list: " -xa
// …" with the words, the categories, the ids or the folders; none for the
// other kinds.
std::optional<std::string> fishChoices(const std::string& helper, ValueKind kind,
                                       const std::vector<std::string>& words) {
  // -x says that a value is required and that files are not offered; -a gives the candidates,
  // which fish splits at spaces.
  switch (kind) {
    case ValueKind::words:
      return " -xa " + quoted(text::join(words, " "), Shell::fish);
    case ValueKind::category:
      return " -xa " + quoted(categories(), Shell::fish);
    case ValueKind::id:
      // The single quotes delay the substitution until the user completes a word. Unquoted, it
      // would run once, when the script is loaded.
      return " -xa '(" + helper + "_ids)'";
    case ValueKind::folder:
      return std::string(" -xa '(__fish_complete_directories)'");
    default:
      // No list can be offered for this kind. The callers then decide: both turn to files for a
      // file, while for the rest an argument gets no line and an option only -x.
      return std::nullopt;
  }
}

std::string fishCompletion(const Program& program, const std::string& helper,
                           const std::string& condition, ValueKind kind,
                           const std::vector<std::string>& words, const std::string& pattern) {
  const std::string head = "complete -c " + program.name + " -n " + quoted(condition, Shell::fish);
  if (std::optional<std::string> choices = fishChoices(helper, kind, words))
    return head + *choices + "\n";
  // Numbers, dates and free text need no line, since the engine's general "complete -f" already
  // keeps fish from offering files.
  if (kind != ValueKind::file) return "";
  // -F brings files back for this one condition, against that general -f.
  if (pattern.empty()) return head + " -F\n";
  // The pattern is quoted twice, once as the argument of the helper and once as part of the -xa
  // text, and fish takes off one layer each time. The backslash of \.(pdf)$ is therefore written
  // as four in the script.
  return head + " -xa " +
         quoted("(" + helper + "_files " + quoted(shellPattern(pattern, Shell::fish), Shell::fish) +
                    ")",
                Shell::fish) +
         "\n";
}

// The completions of option `o` of `command`.
std::string fishOption(const Program& program, const std::string& helper,
                       const CommandSyntax& command, const Option& o) {
  // -l wants the long name without dashes, so "--times" is cut to "times"; every option's name has
  // to start with two characters that can go.
  std::string s = "complete -c " + program.name + " -n " +
                  quoted(helper + "_command_is " + command.name, Shell::fish) + " -l " +
                  o.name.substr(2);
  if (o.value == ValueKind::none) return s + "\n";
  if (std::optional<std::string> choices = fishChoices(helper, o.value, o.words))
    return s + *choices + "\n";
  // Both forms require a value. -rF offers files for it, and -x offers nothing, which keeps fish
  // from suggesting files where a number or a text is due.
  return s + (o.value == ValueKind::file ? " -rF\n" : " -x\n");
}

std::string fishScript(const Program& program, const std::string& idsProgram) {
  const std::string helper = "__" + identifier(program.name);
  Tables t = tables(program);
  std::vector<std::string> values;
  for (const auto& [key, kind] : t.values) {
    // tables() starts the keys for "no command yet" with a space. The fish helper trims its lookup
    // text, so the space has to go here too: " --times" becomes "--times". No key is empty, as
    // each has at least that space.
    if (key.front() != ' ')
      values.push_back(quoted(key, Shell::fish));
    else
      values.push_back(quoted(key.substr(1), Shell::fish));
  }
  // The list is global because the helper functions read it later, at completion time, long after
  // the script has been loaded.
  std::string s = "# fish completion for " + program.name +
                  ", written by the build from the program's command table.\n\n"
                  "# The options that take a value, as \"<command> <option>\" (\"<option>\""
                  " before the command).\n"
                  "set -g " +
                  helper + "_values " + text::join(values, " ") + "\n";
  s += filled(kFishEngine, {{"HELPER", helper},
                            {"NAME", program.name},
                            {"IDS_PROGRAM", idsProgram},
                            {"COMPLETE", kCompletionCommand}});
  // "_at -" holds while no command has been typed, so the names are offered only in the place of
  // the command word.
  for (const auto& [name, description] : t.commands)
    s += "complete -c " + program.name + " -n " + quoted(helper + "_at -", Shell::fish) + " -a " +
         quoted(name, Shell::fish) + " -d " + quoted(description, Shell::fish) + "\n";
  // fishOption and the lines for arguments need the kinds and words as the program has them, so
  // this loop reads the program itself and must skip hidden commands on its own.
  for (const CommandSyntax& c : program.commands) {
    if (c.hidden) continue;
    for (const Option& o : c.options) s += fishOption(program, helper, c, o);
    std::vector<std::string> overrides;  // flags that change the file pattern
    for (const Option& o : c.options) {
      if (!o.argumentPattern.empty()) overrides.push_back(o.name.substr(2));
    }
    for (size_t i = 0; i < c.arguments.size(); ++i) {
      const Argument& a = c.arguments[i];
      // For the repeated first argument of copy by prog this gives "__prog_at copy 1+", which
      // holds for the first argument and every later one.
      std::string at =
          helper + "_at " + c.name + " " + std::to_string(i + 1) + (a.repeated ? "+" : "");
      // One line is enough unless an option can change which files fit.
      if (a.kind != ValueKind::file || overrides.empty()) {
        s += fishCompletion(program, helper, at, a.kind, a.words, a.pattern);
        continue;
      }
      // Otherwise each such option gets a line that applies once it has been typed, and `none`
      // gathers the opposite conditions for the default line after the loop. With an option --xml
      // these end in "__fish_seen_argument -l xml" and "not __fish_seen_argument -l xml", so the
      // default pattern disappears when --xml is there. If two such options are typed, the files
      // of both are offered, whereas in bash and zsh the later one wins.
      std::string none;
      for (const Option& o : c.options) {
        if (o.argumentPattern.empty()) continue;
        s += fishCompletion(program, helper,
                            at + "; and __fish_seen_argument -l " + o.name.substr(2), a.kind,
                            a.words, o.argumentPattern);
        none += "; and not __fish_seen_argument -l " + o.name.substr(2);
      }
      s += fishCompletion(program, helper, at + none, a.kind, a.words, a.pattern);
    }
  }
  return s;
}

}  // namespace

std::string completionScript(const Program& program, Shell shell, const std::string& idsProgram) {
  switch (shell) {
    case Shell::bash:
      return bashScript(program, idsProgram);
    case Shell::zsh:
      return zshScript(program, idsProgram);
    case Shell::fish:
      return fishScript(program, idsProgram);
  }
  // Reached only by a value outside the enum; the switch has no default so that the compiler can
  // warn about a shell without a case.
  return "";
}

}  // namespace pendro::commandline
