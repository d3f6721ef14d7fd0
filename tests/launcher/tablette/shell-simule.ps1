# Runs the transfer script, unmodified, against a simulated "Shell.Application" and a simulated
# clock. Functions win over cmdlets in PowerShell's command lookup, so the New-Object,
# Start-Sleep and Get-Date defined here are the ones the script calls.
#
# -Racine: one folder per entry of This PC. Below a device, its storages and their files are
#   plain folders and files. Names starting with "." are not listed.
# -Simulation: JSON, every member optional:
#   disques:   names of This PC entries that belong to the file system (disks, USB keys);
#   copies:    folder path relative to -Racine -> seconds before a copy into it lands (-1: never);
#   creations: folder path -> seconds before a NewFolder in it shows up (-1: the call fails).
#   Anything not listed lands at once.
# -Journal: receives one line per Shell call that changes something, with the simulated time,
#   and a last line "fin <seconds>".
param([string]$Script, [string]$Racine, [string]$Source = '', [string]$Simulation = '', [string]$Journal = '')

$global:SimRacine = (Resolve-Path -LiteralPath $Racine).Path
$global:SimReglages = if ($Simulation) { Get-Content -Raw -LiteralPath $Simulation | ConvertFrom-Json } else { $null }
$global:SimDebut = [datetime]'2026-01-05T10:00:00'
$global:SimHorloge = $global:SimDebut
$global:SimEnAttente = [System.Collections.ArrayList]@()
$global:SimJournal = [System.Collections.ArrayList]@()

function global:SimSecondes { ($global:SimHorloge - $global:SimDebut).TotalSeconds }

function global:SimRelatif([string]$chemin) {
    [System.IO.Path]::GetRelativePath($global:SimRacine, $chemin).Replace('\', '/')
}

# The setting of a group for this folder, or $null.
function global:SimReglage([string]$groupe, [string]$chemin) {
    if ($null -eq $global:SimReglages -or $null -eq $global:SimReglages.$groupe) { return $null }
    $valeur = $global:SimReglages.$groupe.PSObject.Properties[(SimRelatif $chemin)]
    if ($null -eq $valeur) { return $null }
    return [double]$valeur.Value
}

function global:SimNoter([string]$texte) {
    $null = $global:SimJournal.Add([string]::Format([cultureinfo]::InvariantCulture, '{0} {1}', $texte, (SimSecondes)))
}

# Carries out what the simulated device does in the background once its time has come.
function global:SimAvancer {
    foreach ($action in @($global:SimEnAttente)) {
        if ($action.Quand -le $global:SimHorloge) {
            & $action.Faire
            $global:SimEnAttente.Remove($action)
        }
    }
}

function global:SimPlusTard([double]$secondes, [scriptblock]$faire) {
    if ($secondes -lt 0) { return }
    if ($secondes -eq 0) { & $faire; return }
    $null = $global:SimEnAttente.Add([pscustomobject]@{ Quand = $global:SimHorloge.AddSeconds($secondes); Faire = $faire })
}

function global:SimEntree([string]$chemin, [bool]$systemeFichiers) {
    $entree = [pscustomobject]@{
        Name = [System.IO.Path]::GetFileName($chemin)
        IsFolder = [System.IO.Directory]::Exists($chemin)
        IsFileSystem = $systemeFichiers
        Chemin = $chemin
    }
    $entree | Add-Member -MemberType ScriptProperty -Name GetFolder -Value {
        if ($this.IsFolder) { SimDossier $this.Chemin } else { $null }
    } -PassThru
}

function global:SimDossier([string]$chemin) {
    $dossier = [pscustomobject]@{ Chemin = $chemin }
    $dossier | Add-Member -MemberType ScriptMethod -Name Items -Value {
        $racine = $this.Chemin -eq $global:SimRacine
        $disques = if ($racine -and $global:SimReglages) { @($global:SimReglages.disques) } else { @() }
        [string[]]$noms = @([System.IO.Directory]::GetFileSystemEntries($this.Chemin) |
            ForEach-Object { [System.IO.Path]::GetFileName($_) } | Where-Object { -not $_.StartsWith('.') })
        [Array]::Sort($noms, [StringComparer]::Ordinal)
        , @(foreach ($nom in $noms) { SimEntree (Join-Path $this.Chemin $nom) ($disques -contains $nom) })
    }
    $dossier | Add-Member -MemberType ScriptMethod -Name NewFolder -Value {
        param([string]$nom)
        $cible = Join-Path $this.Chemin $nom
        SimNoter ('NewFolder {0}' -f (SimRelatif $cible))
        $delai = SimReglage 'creations' $this.Chemin
        if ($null -ne $delai -and $delai -lt 0) { throw 'simulation : creation refusee' }
        SimPlusTard ([double]$delai) { $null = [System.IO.Directory]::CreateDirectory($cible) }.GetNewClosure()
    }
    $dossier | Add-Member -MemberType ScriptMethod -Name CopyHere -Value {
        param([string]$source, [int]$options)
        $cible = Join-Path $this.Chemin ([System.IO.Path]::GetFileName($source))
        SimNoter ('CopyHere {0} {1}' -f (SimRelatif $cible), $options)
        $delai = SimReglage 'copies' $this.Chemin
        if ($null -eq $delai) { $delai = 0 }
        SimPlusTard $delai { [System.IO.File]::Copy($source, $cible, $true) }.GetNewClosure()
    }
    $dossier
}

$global:SimShell = [pscustomobject]@{}
$global:SimShell | Add-Member -MemberType ScriptMethod -Name NameSpace -Value {
    param($numero)
    if ($numero -eq 17) { SimDossier $global:SimRacine } else { $null }
}

function global:New-Object {
    if ($args.Count -eq 2 -and $args[0] -eq '-ComObject' -and $args[1] -eq 'Shell.Application') { return $global:SimShell }
    Microsoft.PowerShell.Utility\New-Object @args
}

function global:Get-Date { $global:SimHorloge }

function global:Start-Sleep([int]$Milliseconds = 0, [int]$Seconds = 0) {
    $global:SimHorloge = $global:SimHorloge.AddMilliseconds($Milliseconds + 1000 * $Seconds)
    SimAvancer
}

& $Script -Source $Source

if ($Journal) {
    SimNoter 'fin'
    Set-Content -LiteralPath $Journal -Value $global:SimJournal -Encoding utf8
}
