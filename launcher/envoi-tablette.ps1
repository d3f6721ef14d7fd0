# Copies a board file onto every Android tablet plugged in by USB in file-transfer mode (MTP),
# then prints one line of JSON: what was found and done on each device.
# Started by the Zelvane CAA launcher:
#   powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -STA -File envoi-tablette.ps1 -Source <file>
# With an empty -Source nothing is copied (inventory), but missing public folders are still created.
# Plain ASCII on purpose: the launcher writes it with a UTF-8 byte-order mark, which Windows
# PowerShell 5.1 needs to read a script as UTF-8 and PowerShell 7 accepts.
param([string]$Source = '')

# The tablet app's application id: it must be the Android app's own.
$PAQUET = 'org.zelvane.caa'
$DOSSIER_PUBLIC = 'Zelvane'
$MARQUEUR = 'LISEZMOI.txt'
$TELECHARGEMENTS = 'Download'
# 4: no progress dialog; 16: yes to all; 1024: no user interface when an error occurs.
$OPTIONS_COPIE = 16 + 4 + 1024
$DELAI_COPIE_S = 90
$DELAI_DOSSIER_S = 10
$PAUSE_MS = 500
$REPOS_APRES_COPIE_MS = 1000
# Shell special folder "This PC": drives and portable devices.
$CE_PC = 17

# Variable names ignore letter case: none may share a name with a constant or with -Source in
# another case, or assigning it would change that constant (the test command checks this).
# A failing Shell call must stop nothing and show nothing. A failed statement leaves the
# variable it was assigning unchanged, so every call that can fail sits in a function: the
# function then returns nothing.
$ErrorActionPreference = 'SilentlyContinue'
[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false

function Entrees($dossier) {
    if ($null -eq $dossier) { return }
    foreach ($entree in $dossier.Items()) { $entree }
}

function Ouvrir($entree) {
    return $entree.GetFolder
}

# First entry of the folder with this display name, whatever its letter case.
function Enfant($dossier, [string]$nom) {
    foreach ($entree in (Entrees $dossier)) {
        if ([string]$entree.Name -ieq $nom) { return $entree }
    }
    return $null
}

# The sub-folder with this name, opened; nothing when it is missing or is not a folder.
function Sous($dossier, [string]$nom) {
    $entree = Enfant $dossier $nom
    if ($null -eq $entree -or -not $entree.IsFolder) { return $null }
    return Ouvrir $entree
}

# The Shell copies in the background: the copy counts as done once the file is listed.
function Copier($cible, [string]$chemin) {
    $nom = [System.IO.Path]::GetFileName($chemin)
    $null = $cible.CopyHere($chemin, $OPTIONS_COPIE)
    $limite = (Get-Date).AddSeconds($DELAI_COPIE_S)
    while ((Get-Date) -lt $limite) {
        Start-Sleep -Milliseconds $PAUSE_MS
        if ($null -ne (Enfant $cible $nom)) {
            Start-Sleep -Milliseconds $REPOS_APRES_COPIE_MS
            return $true
        }
    }
    return $false
}

# The public folder of this storage, created when missing; the device may take a while to list it.
function DossierPublic($stockage) {
    $public = Sous $stockage $DOSSIER_PUBLIC
    if ($null -ne $public) { return $public }
    $null = $stockage.NewFolder($DOSSIER_PUBLIC)
    $limite = (Get-Date).AddSeconds($DELAI_DOSSIER_S)
    while ((Get-Date) -lt $limite) {
        Start-Sleep -Milliseconds $PAUSE_MS
        $public = Sous $stockage $DOSSIER_PUBLIC
        if ($null -ne $public) { return $public }
    }
    return $null
}

function Appareil($entree, $dossier) {
    $appareil = [ordered]@{ nom = [string]$entree.Name; stockage = $false; appli = $false; autorisee = $false; envoye = '' }
    $stockages = @(foreach ($e in (Entrees $dossier)) { $f = Ouvrir $e; if ($null -ne $f) { $f } })
    # Locked, or in charge-only mode: the device lists no storage.
    if ($stockages.Count -eq 0) { return $appareil }
    $appareil.stockage = $true
    $copie = $Source -ne ''
    $direct = $false

    # The public folder, on the first storage holding Android: the internal one.
    foreach ($s in $stockages) {
        if ($null -eq (Sous $s 'Android')) { continue }
        $public = DossierPublic $s
        if ($null -ne $public) {
            if ($null -ne (Enfant $public $MARQUEUR)) { $appareil.autorisee = $true }
            if ($copie -and (Copier $public $Source)) { $direct = $true }
        }
        break
    }

    # The app's own folder, on whichever storage holds it.
    foreach ($s in $stockages) {
        $fichiersAppli = Sous (Sous (Sous (Sous $s 'Android') 'data') $PAQUET) 'files'
        if ($null -eq $fichiersAppli) { continue }
        $appareil.appli = $true
        if ($copie -and (Copier $fichiersAppli $Source)) { $direct = $true }
        break
    }
    if ($direct) { $appareil.envoye = 'direct' }

    # Last resort: Download, where the user can still open the file by hand.
    if ($copie -and -not $direct) {
        foreach ($s in $stockages) {
            $repli = Sous $s $TELECHARGEMENTS
            if ($null -eq $repli) { continue }
            if (Copier $repli $Source) { $appareil.envoye = 'telechargements' }
            break
        }
    }
    return $appareil
}

$shell = New-Object -ComObject Shell.Application
# An ArrayList, not a PowerShell array: Windows PowerShell 5.1 writes an array that went
# through the pipeline as {"value":[...],"Count":n}.
$appareils = [System.Collections.ArrayList]@()
$cePc = $shell.NameSpace($CE_PC)
foreach ($entree in (Entrees $cePc)) {
    # Disks and USB keys belong to the file system; tablets do not.
    if ($entree.IsFileSystem) { continue }
    $dossier = Ouvrir $entree
    if ($null -eq $dossier) { continue }
    $null = $appareils.Add((Appareil $entree $dossier))
}

# -InputObject keeps a one-device list a list (piping it would unroll it into a single object).
# Non-ASCII text is written as \u escapes: Windows PowerShell 5.1 keeps the console's code page
# when the encoding above cannot be set, and PowerShell 7 writes UTF-8; either way the line
# reads the same. 5.1 also writes < > & as \u escapes where 7 does not: both are valid JSON.
$rapport = ConvertTo-Json -InputObject ([ordered]@{ appareils = $appareils }) -Depth 4 -Compress
[regex]::Replace($rapport, '[^\x00-\x7F]', { param($m) '\u{0:x4}' -f [int][char]$m.Value })
